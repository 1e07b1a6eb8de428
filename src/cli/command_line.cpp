/*
 * Parses msgrelay's global options and dispatches to the command named after them, or runs the
 * gateway when none is named. Main reads --help, --version, --home and --instance with
 * getopt_long, stopping at the first operand, and turns --home and --instance into environment
 * variables. The operand is then looked up in the table Commands() returns, and the command runs
 * with argv from its name on. The same table supplies the command list that PrintUsage prints.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "core/debug_log.h"

namespace msgrelay::cli {
namespace {

// Long-only options start at 256 so their getopt_long values cannot collide with any short option
// character; kInstance is 257.
enum GlobalOption { kHelp = 'h', kVersion = 'V', kHome = 256, kInstance };

void PrintUsage(FILE* out) {
    fprintf(out,
            "usage: msgrelay [options] [command [arguments]]\n"
            "\n"
            "Without a command, runs the gateway in the foreground until SIGTERM, SIGINT or\n"
            "`msgrelay stop`.\n"
            "\n"
            "options:\n"
            "  -h, --help             show this help and exit\n"
            "  -V, --version          show the version and exit\n"
            "  --home DIR             data directory (default: $MSGRELAY_HOME, else\n"
            "                         ./msgrelay-data)\n"
            "  --instance NAME        shared-section name of the gateway (default:\n"
            "                         $MSGRELAY_INSTANCE, else QOR_SMSGW_ShMem)\n"
            "\n"
            "commands:\n");
    for (const Command& command : Commands()) {
        fprintf(out, "  %s\n", command.synopsis);
    }
    fprintf(out, "\n`msgrelay COMMAND --help` describes a command's options.\n");
}

}  // namespace

const char* ProductBanner() {
    // MSGRELAY_VERSION must be a string-literal macro, joined to the text at compile time.
    return "msgrelay " MSGRELAY_VERSION;
}

const std::vector<Command>& Commands() {
    // Built once on first use and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<Command> commands = {
        {"check", RunCheck, "check                  report mistakes in SMSGW.INI and MMSC.INI"},
        {"send", RunSend,
         "send --to NUMBER --text TEXT [--from SENDER] [--receipt] [--route ID]\n"
         "                         queue a text message and print its message id"},
        {"status", RunStatus, "status                 queues, routes and the running gateway"},
        {"requeue", RunRequeue, "requeue NAME...        move messages from the error queue back"},
        {"stop", RunStop, "stop                   stop the running gateway and wait for it"},
        {"user", RunUser,
         "user add NAME [--password PASS] [--smpp] [--web] [--admin] | user passwd NAME |\n"
         "     user set NAME ... | user del NAME | user list\n"
         "                         manage the accounts of the gateway"},
        {"admin", RunAdmin,
         "admin passwd [--user NAME]\n"
         "                         set the web administrator's password (read from stdin)"},
    };
    return commands;
}

int Main(int argc, char** argv, const std::function<int()>& runGateway) {
    static const option kOptions[] = {
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {"home", required_argument, nullptr, kHome},
        {"instance", required_argument, nullptr, kInstance},
        {nullptr, 0, nullptr, 0},
    };
    // "+": options end at the command's name; the command reads the rest itself.
    opterr = 0;
    for (;;) {
        // The ':' after '+' makes a missing value return ':' instead of '?', so the two mistakes
        // get different messages; opterr = 0 keeps getopt_long itself silent.
        const int option = getopt_long(argc, argv, "+:hV", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case kHelp:
                PrintUsage(stdout);
                return kExitOk;
            case kVersion:
                printf("%s\n", ProductBanner());
                return kExitOk;
            case kHome:
            case kInstance:
                // "--home=" gives an empty optarg, which getopt_long accepts; it is refused here
                // so an empty directory or section name never reaches the environment.
                if (optarg[0] == '\0') {
                    fprintf(stderr, "msgrelay: %s needs a non-empty value\n", argv[optind - 1]);
                    PrintUsage(stderr);
                    return kExitUsage;
                }
                // Overwrite is 1: an option always wins over a value already set in the
                // environment.
                setenv(option == kHome ? "MSGRELAY_HOME" : "MSGRELAY_INSTANCE", optarg, 1);
                break;
            case ':':
                fprintf(stderr, "msgrelay: option %s needs a value\n", argv[optind - 1]);
                PrintUsage(stderr);
                return kExitUsage;
            default:
                fprintf(stderr, "msgrelay: unknown option %s\n", argv[optind - 1]);
                PrintUsage(stderr);
                return kExitUsage;
        }
    }
    // No operand left: the gateway runs, without joining the debug log below.
    if (optind >= argc) {
        return runGateway();
    }
    const std::string name = argv[optind];
    // Only commands join the day's debug log; --help, --version and the gateway return before
    // this.
    JoinTodaysDebugLog();
    for (const Command& command : Commands()) {
        if (name == command.name) {
            // The arguments start at the command's own name, as commands.h requires.
            return command.run(Arguments(argv + optind, argv + argc));
        }
    }
    fprintf(stderr, "msgrelay: unknown command %s\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

}  // namespace msgrelay::cli
