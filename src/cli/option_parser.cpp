/*
 * Parses one command's arguments with getopt_long from its CommandOption table. Options go into a
 * name-to-value map and the rest become operands. The shared usage text is printed on --help or
 * any mistake. ParseOptions sets *exitStatus before every nullopt, so callers end the command with
 * that status.
 */
#include "cli/option_parser.h"

#include <getopt.h>

#include <cstdio>

#include "cli/command_line.h"

namespace msgrelay::cli {

// Returns a copy of the stored value; a switch yields "".
std::optional<std::string> ParsedOptions::Value(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void PrintCommandUsage(FILE* out, const std::string& command,
                       const std::vector<CommandOption>& known, const char* operandsUsage) {
    // "[options]" appears only when the table is non-empty, and the space before the operands only
    // when there are operands.
    fprintf(out, "usage: msgrelay %s%s%s%s\n", command.c_str(), known.empty() ? "" : " [options]",
            operandsUsage[0] != '\0' ? " " : "", operandsUsage);
    for (const CommandOption& flag : known) {
        std::string left = std::string("--") + flag.name;
        if (flag.takesValue) {
            left += std::string(" ") + flag.valueName;
        }
        fprintf(out, "  %-22s %s\n", left.c_str(), flag.help);
    }
}

std::optional<ParsedOptions> ParseOptions(const std::vector<std::string>& args,
                                          const std::vector<CommandOption>& known,
                                          const char* operandsUsage, int minOperands,
                                          int maxOperands, int* exitStatus) {
    *exitStatus = kExitUsage;
    std::vector<option> longOptions;
    longOptions.push_back(option{"help", no_argument, nullptr, 'h'});
    for (size_t i = 0; i < known.size(); ++i) {
        // Table options get codes from 256 up, above any single character, so they never collide
        // with 'h', ':' or '?'; the code minus 256 indexes `known`.
        longOptions.push_back(option{known[i].name,
                                     known[i].takesValue ? required_argument : no_argument, nullptr,
                                     static_cast<int>(256 + i)});
    }
    // getopt_long needs an all-zero entry to end the table.
    longOptions.push_back(option{nullptr, 0, nullptr, 0});

    // getopt_long takes mutable char* and may reorder the arguments, moving operands to the end,
    // so it works on a copy; argv keeps a trailing null as argv[argc].
    std::vector<std::string> storage(args);
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    ParsedOptions parsed;
    // Options and operands may come in any order ("user add NAME --smpp"); after "--" every
    // argument is an operand. ":" lets us word the missing-value message ourselves. optind 0
    // restarts getopt's scan.
    optind = 0;
    opterr = 0;
    // args must hold at least the command's name, which getopt treats as argv[0] and skips.
    const std::string& command = args.front();
    for (;;) {
        const int index = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), ":",
                                      longOptions.data(), nullptr);
        if (index == -1) {
            break;
        }
        if (index >= 256 && index < 256 + static_cast<int>(known.size())) {
            const CommandOption& flag = known[index - 256];
            // A repeated option keeps its last value.
            parsed.values[flag.name] = flag.takesValue && optarg != nullptr ? optarg : "";
            continue;
        }
        if (index == 'h') {
            PrintCommandUsage(stdout, command, known, operandsUsage);
            *exitStatus = kExitOk;
            return std::nullopt;
        }
        // ':' comes only for a missing value, because of the leading ':' in the option string;
        // anything else, '?', is an unknown option, named by the argument just consumed.
        if (index == ':') {
            fprintf(stderr, "msgrelay %s: option %s needs a value\n", command.c_str(),
                    argv[optind - 1]);
        } else {
            fprintf(stderr, "msgrelay %s: unknown option %s\n", command.c_str(), argv[optind - 1]);
        }
        PrintCommandUsage(stderr, command, known, operandsUsage);
        return std::nullopt;
    }
    // After reordering, the operands run from optind to the end.
    for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) {
        parsed.operands.emplace_back(argv[i]);
    }
    const int count = static_cast<int>(parsed.operands.size());
    // maxOperands -1 lifts the upper bound; e.g. with bounds 1 and 1, two operands give "too many
    // operands".
    if (count < minOperands || (maxOperands >= 0 && count > maxOperands)) {
        fprintf(stderr, "msgrelay %s: %s\n", command.c_str(),
                count < minOperands ? "missing operand" : "too many operands");
        PrintCommandUsage(stderr, command, known, operandsUsage);
        return std::nullopt;
    }
    return parsed;
}

}  // namespace msgrelay::cli
