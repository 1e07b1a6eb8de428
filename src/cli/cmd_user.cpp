// msgrelay user add | passwd | set | del | list: the gateway's accounts
// (accounts/account_admin.h).
//
// An account that receives (--receive) takes the messages routed to it and the receipts of the
// messages it submitted into its queue; an SMPP client bound as receiver or transceiver gets them
// from there. An SMPP client that asks for receipts needs it.
// A password not given with --password is read from standard input (one line; without echo
// when it is a terminal), so it need not appear in the process list or the shell history.
#include <cstdio>
#include <optional>
#include <string>

#include "accounts/account_admin.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "cli/password_input.h"

namespace msgrelay::cli {
namespace {

using accounts::AccountResult;

const std::vector<CommandOption> kAddOptions = {
    {"password", true, "PASS", "the password (default: read from standard input)"},
    {"smpp", false, nullptr, "the account may bind as an SMPP client"},
    {"web", false, nullptr, "the account may log in to the web interfaces"},
    {"receive", false, nullptr,
     "the account receives messages and the receipts of what it sent (SMPP clients that ask "
     "for receipts need this)"},
    {"admin", false, nullptr, "the account may log in to the web administration"},
};
const std::vector<CommandOption> kSetOptions = {
    {"smpp", false, nullptr, "the account may bind as an SMPP client"},
    {"no-smpp", false, nullptr, "the account may not bind as an SMPP client"},
    {"web", false, nullptr, "the account may log in to the web interfaces"},
    {"no-web", false, nullptr, "the account may not log in to the web interfaces"},
    {"receive", false, nullptr, "the account receives messages and receipts"},
    {"no-receive", false, nullptr, "the account receives nothing"},
    {"admin", false, nullptr, "the account may log in to the web administration"},
    {"no-admin", false, nullptr, "the account may not log in to the web administration"},
};
const std::vector<CommandOption> kPasswdOptions = {
    {"password", true, "PASS", "the new password (default: read from standard input)"},
};

int Report(const std::string& action, const std::string& name, AccountResult result) {
    if (result == AccountResult::kOk) {
        printf("%s %s\n", action.c_str(), name.c_str());
        return kExitOk;
    }
    fprintf(stderr, "msgrelay user: %s: %s\n", name.c_str(), accounts::AccountResultText(result));
    return result == AccountResult::kInvalidName || result == AccountResult::kEmptyPassword
               ? kExitUsage
               : kExitFailure;
}

int Add(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kAddOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    if (!accounts::IsValidAccountName(name)) {
        return Report("", name, AccountResult::kInvalidName);
    }
    const auto given = options->Value("password");
    const std::string password = given ? *given : ReadPassword();
    const accounts::AccountAccess access{options->Has("smpp"), options->Has("web"),
                                         options->Has("receive"), options->Has("admin")};
    return Report("added account", name, accounts::AddAccount(name, password, access));
}

// One setting of `user set`: --X, --no-X or neither. False (reported) when both are given.
bool TakeSwitch(const ParsedOptions& options, const std::string& name, std::optional<bool>* out) {
    const bool on = options.Has(name);
    const bool off = options.Has("no-" + name);
    if (on && off) {
        fprintf(stderr, "msgrelay user set: --%s and --no-%s contradict each other\n", name.c_str(),
                name.c_str());
        return false;
    }
    if (on || off) {
        *out = on;
    }
    return true;
}

int Set(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kSetOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    accounts::AccessChange change;
    if (!TakeSwitch(*options, "smpp", &change.smpp) || !TakeSwitch(*options, "web", &change.web) ||
        !TakeSwitch(*options, "receive", &change.receives) ||
        !TakeSwitch(*options, "admin", &change.administrator)) {
        return kExitUsage;
    }
    if (!change.smpp && !change.web && !change.receives && !change.administrator) {
        fprintf(stderr, "msgrelay user set: nothing to change (see msgrelay user set --help)\n");
        return kExitUsage;
    }
    const std::string stored = accounts::StoredAccountName(name).value_or(name);
    return Report("changed account", stored, accounts::ChangeAccountAccess(name, change));
}

int Passwd(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kPasswdOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    if (!accounts::IsValidAccountName(name)) {
        return Report("", name, AccountResult::kInvalidName);
    }
    const auto given = options->Value("password");
    const std::string password = given ? *given : ReadPassword();
    const std::string stored = accounts::StoredAccountName(name).value_or(name);
    return Report("changed the password of", stored, accounts::SetAccountPassword(name, password));
}

int Del(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, {}, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    const std::string stored = accounts::StoredAccountName(name).value_or(name);
    return Report("deleted account", stored, accounts::DeleteAccount(name));
}

int List(const Arguments& args) {
    int status = kExitUsage;
    if (!ParseOptions(args, {}, "", 0, 0, &status)) {
        return status;
    }
    AccountResult result = AccountResult::kOk;
    const auto accounts = accounts::ListAccounts(&result);
    if (result != AccountResult::kOk) {
        fprintf(stderr, "msgrelay user list: %s\n", accounts::AccountResultText(result));
        return kExitFailure;
    }
    printf("%-30s %-5s %-5s %-6s %s\n", "NAME", "SMPP", "WEB", "ADMIN", "RECEIVES");
    for (const auto& account : accounts) {
        printf("%-30s %-5s %-5s %-6s %s\n", account.name.c_str(), account.access.smpp ? "yes" : "no",
               account.access.web ? "yes" : "no", account.administrator ? "yes" : "no",
               account.receivesMessages ? "yes" : "no");
    }
    return kExitOk;
}

void PrintUserUsage(FILE* out) {
    fprintf(out,
            "usage: msgrelay user add NAME [--password PASS] [--smpp] [--web] [--receive] "
            "[--admin]\n"
            "       msgrelay user passwd NAME [--password PASS]\n"
            "       msgrelay user set NAME [--[no-]smpp] [--[no-]web] [--[no-]receive] "
            "[--[no-]admin]\n"
            "       msgrelay user del NAME\n"
            "       msgrelay user list\n");
}

}  // namespace

int RunUser(const Arguments& args) {
    if (args.size() < 2) {
        PrintUserUsage(stderr);
        return kExitUsage;
    }
    const std::string& action = args[1];
    if (action == "--help" || action == "-h") {
        PrintUserUsage(stdout);
        return kExitOk;
    }
    // The action's own arguments, named "user ACTION" in its messages.
    Arguments rest(args.begin() + 1, args.end());
    rest[0] = "user " + action;
    if (action == "add") {
        return Add(rest);
    }
    if (action == "passwd") {
        return Passwd(rest);
    }
    if (action == "set") {
        return Set(rest);
    }
    if (action == "del") {
        return Del(rest);
    }
    if (action == "list") {
        return List(rest);
    }
    fprintf(stderr, "msgrelay user: unknown action %s\n", action.c_str());
    PrintUserUsage(stderr);
    return kExitUsage;
}

}  // namespace msgrelay::cli
