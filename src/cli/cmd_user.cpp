// msgrelay user add | passwd | set | credits | del | list: the gateway's accounts
// (accounts/account_admin.h). `set` and `credits` change an account as a provisioning request
// does (admin/provisioning_accounts.h): flags, quotas, credits, names and addresses.
//
// An account that receives (--receive) takes the messages routed to it and the receipts of the
// messages it submitted into its queue; an SMPP client bound as receiver or transceiver gets them
// from there. An SMPP client that asks for receipts needs it.
// A password not given with --password is read from standard input (one line; without echo
// when it is a terminal), so it need not appear in the process list or the shell history.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "accounts/account_admin.h"
#include "accounts/credit_amounts.h"
#include "admin/provisioning_accounts.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "cli/password_input.h"

namespace msgrelay::cli {
namespace {

using accounts::AccountResult;

// Options of `user add`: each flag sets one member of AccountAccess, and an absent flag leaves it
// off.
const std::vector<CommandOption> kAddOptions = {
    {"password", true, "PASS", "the password (default: read from standard input)"},
    {"smpp", false, nullptr, "the account may bind as an SMPP client"},
    {"web", false, nullptr, "the account may log in to the web interfaces"},
    {"receive", false, nullptr,
     "the account receives messages and the receipts of what it sent (SMPP clients that ask "
     "for receipts need this)"},
    {"admin", false, nullptr, "the account may log in to the web administration"},
};
// Options of `user set`: each --X has a --no-X partner that TakeSwitch checks for contradiction,
// limits go through TakeCount, and --default-quota cannot be combined with them.
const std::vector<CommandOption> kSetOptions = {
    {"smpp", false, nullptr, "the account may bind as an SMPP client"},
    {"no-smpp", false, nullptr, "the account may not bind as an SMPP client"},
    {"web", false, nullptr, "the account may log in to the web interfaces"},
    {"no-web", false, nullptr, "the account may not log in to the web interfaces"},
    {"receive", false, nullptr, "the account receives messages and receipts"},
    {"no-receive", false, nullptr, "the account receives nothing"},
    {"admin", false, nullptr, "the account may log in to the web administration"},
    {"no-admin", false, nullptr, "the account may not log in to the web administration"},
    {"per-day", true, "N", "messages the account may send a day (0: the default quota)"},
    {"per-month", true, "N", "messages the account may send a month (0: the default quota)"},
    {"default-quota", false, nullptr, "the default quotas apply again (both limits 0)"},
    {"credit-balance", false, nullptr,
     "check the account's credits: it sends only what its balance covers"},
    {"no-credit-balance", false, nullptr,
     "stop checking the account's credits (the balance is dropped)"},
    {"add-credits", true, "AMOUNT",
     "credits to add, decimal (\"12.5\"); a negative amount takes credits away"},
    {"full-name", true, "TEXT", "the account's full name"},
    {"forced-sender", true, "LIST", "sender addresses the account must use (\"\": any)"},
    {"restrict-ip", true, "LIST", "address patterns the account may log in from (\"\": any)"},
};
const std::vector<CommandOption> kCreditsOptions = {
    {"add", true, "AMOUNT", "credits to add first; a negative amount takes credits away"},
};
const std::vector<CommandOption> kPasswdOptions = {
    {"password", true, "PASS", "the new password (default: read from standard input)"},
};

// Prints "ACTION NAME" and returns kExitOk on success; otherwise prints the result's text, and an
// invalid name or empty password counts as a command-line mistake (kExitUsage), every other
// failure as kExitFailure. The callers that pass an empty action do so only with a failing result,
// so that action is never printed.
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
    // Exactly one operand, the account name.
    const auto options = ParseOptions(args, kAddOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    // The name is checked before any password is read, so a bad name never waits on standard
    // input.
    if (!accounts::IsValidAccountName(name)) {
        return Report("", name, AccountResult::kInvalidName);
    }
    const auto given = options->Value("password");
    // An empty password, given or read, still reaches AddAccount; a kEmptyPassword result then
    // exits with kExitUsage through Report.
    const std::string password = given ? *given : ReadPassword();
    // Positional initialisation: the order of these four flags must match the order of
    // AccountAccess's members.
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
    // With neither flag *out is left as it was (an empty optional in SetFields); --X stores true
    // and --no-X stores false.
    if (on || off) {
        *out = on;
    }
    return true;
}

// A decimal count of `user set`, 0 to 2147483647. False (reported) when it is not one.
bool TakeCount(const ParsedOptions& options, const std::string& name, std::optional<int32_t>* out) {
    const auto value = options.Value(name);
    if (!value) {
        return true;
    }
    char* end = nullptr;
    const long long count = std::strtoll(value->c_str(), &end, 10);
    // strtoll saturates at LLONG_MAX on overflow, which the upper bound then rejects; "-1" fails
    // count < 0 and "10k" fails the end check, while "500" stores 500.
    if (value->empty() || *end != '\0' || count < 0 || count > INT32_MAX) {
        fprintf(stderr, "msgrelay user set: --%s takes a count of messages, not %s\n", name.c_str(),
                value->c_str());
        return false;
    }
    *out = static_cast<int32_t>(count);
    return true;
}

// What `user set` gives, as the fields a provisioning request would give.
std::optional<admin::AccountFields> SetFields(const ParsedOptions& options) {
    admin::AccountFields fields;
    // The checks run in order and stop at the first failure, so one run reports at most one of
    // these mistakes.
    if (!TakeSwitch(options, "smpp", &fields.smpp) || !TakeSwitch(options, "web", &fields.web) ||
        !TakeSwitch(options, "receive", &fields.receives) ||
        !TakeSwitch(options, "admin", &fields.administrator) ||
        !TakeSwitch(options, "credit-balance", &fields.creditBalance) ||
        !TakeCount(options, "per-day", &fields.limitPerDay) ||
        !TakeCount(options, "per-month", &fields.limitPerMonth)) {
        return std::nullopt;
    }
    // A limit that was given at all blocks --default-quota, because the test is on the optional
    // being set: --per-day 0 --default-quota is refused too, although both would store 0.
    if (options.Has("default-quota")) {
        if (fields.limitPerDay || fields.limitPerMonth) {
            fprintf(stderr,
                    "msgrelay user set: --default-quota and a limit contradict each other\n");
            return std::nullopt;
        }
        fields.limitPerDay = 0;
        fields.limitPerMonth = 0;
    }
    if (const auto amount = options.Value("add-credits")) {
        fields.creditsToAdd = accounts::ParseCredits(*amount);
    }
    // Absent text options stay empty optionals; a given empty string, such as --forced-sender "",
    // is kept and, per the option's help, means any.
    fields.fullName = options.Value("full-name");
    fields.forcedSenders = options.Value("forced-sender");
    fields.restrictedAddresses = options.Value("restrict-ip");
    return fields;
}

// Prints the request's error and returns kExitFailure, or on success prints the balance, formatted
// by FormatCredits, when the result carries one.
int ReportProvision(const std::string& action, const admin::ProvisionResult& result) {
    if (!result.ok) {
        fprintf(stderr, "msgrelay user %s: %s\n", action.c_str(), result.error.c_str());
        return kExitFailure;
    }
    if (result.balance) {
        printf("%s: Credits=%s\n", result.account.c_str(),
               accounts::FormatCredits(*result.balance).c_str());
    }
    return kExitOk;
}

int Set(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kSetOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    if (!accounts::IsValidAccountName(name)) {
        return Report("", name, AccountResult::kInvalidName);
    }
    const auto fields = SetFields(*options);
    if (!fields) {
        return kExitUsage;
    }
    // Checked after SetFields so a contradiction is reported as such; with no option given at all
    // the command would change nothing and is refused.
    if (options->values.empty()) {
        fprintf(stderr, "msgrelay user set: nothing to change (see msgrelay user set --help)\n");
        return kExitUsage;
    }
    // An unknown account stops here with kExitFailure before any request is made.
    if (!accounts::StoredAccountName(name)) {
        return Report("", name, AccountResult::kNotFound);
    }
    // The name goes in as typed; the success line uses result.account instead.
    const admin::ProvisionResult result = admin::ProvisionModifyAccount(name, *fields);
    if (result.ok) {
        printf("changed account %s\n", result.account.c_str());
    }
    return ReportProvision("set", result);
}

// `user credits NAME [--add AMOUNT]`: the balance of an account with credit checking.
int Credits(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kCreditsOptions, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    // With --add, ProvisionCreditCheck must succeed before ProvisionModifyAccount adds the amount;
    // when it fails its error is reported and nothing is added. The balance printed is the one
    // from the modifying call's result.
    if (const auto amount = options->Value("add")) {
        admin::AccountFields fields;
        fields.creditsToAdd = accounts::ParseCredits(*amount);
        const admin::ProvisionResult check = admin::ProvisionCreditCheck(name);
        if (!check.ok) {
            return ReportProvision("credits", check);
        }
        return ReportProvision("credits", admin::ProvisionModifyAccount(name, fields));
    }
    // Without --add this only reports the current balance.
    return ReportProvision("credits", admin::ProvisionCreditCheck(name));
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
    // Looked up before the change so the message shows the name as stored when one is found, else
    // as typed.
    const std::string stored = accounts::StoredAccountName(name).value_or(name);
    return Report("changed the password of", stored, accounts::SetAccountPassword(name, password));
}

int Del(const Arguments& args) {
    int status = kExitUsage;
    // `{}`: del accepts no options, only the name.
    const auto options = ParseOptions(args, {}, "NAME", 1, 1, &status);
    if (!options) {
        return status;
    }
    const std::string& name = options->operands[0];
    // Looked up before DeleteAccount runs, while the account still exists, so the message can use
    // its stored spelling.
    const std::string stored = accounts::StoredAccountName(name).value_or(name);
    return Report("deleted account", stored, accounts::DeleteAccount(name));
}

int List(const Arguments& args) {
    int status = kExitUsage;
    // List takes neither options nor operands.
    if (!ParseOptions(args, {}, "", 0, 0, &status)) {
        return status;
    }
    AccountResult result = AccountResult::kOk;
    // ListAccounts reports failure through result; the returned list is used only when result is
    // kOk.
    const auto accounts = accounts::ListAccounts(&result);
    if (result != AccountResult::kOk) {
        fprintf(stderr, "msgrelay user list: %s\n", accounts::AccountResultText(result));
        return kExitFailure;
    }
    // Fixed column widths: a name longer than 30 characters pushes the later columns to the right.
    printf("%-30s %-5s %-5s %-6s %s\n", "NAME", "SMPP", "WEB", "ADMIN", "RECEIVES");
    for (const auto& account : accounts) {
        printf("%-30s %-5s %-5s %-6s %s\n", account.name.c_str(),
               account.access.smpp ? "yes" : "no", account.access.web ? "yes" : "no",
               account.administrator ? "yes" : "no", account.receivesMessages ? "yes" : "no");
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
            "                 [--per-day N] [--per-month N] [--default-quota] "
            "[--[no-]credit-balance]\n"
            "                 [--add-credits AMOUNT] [--full-name TEXT] [--forced-sender LIST] "
            "[--restrict-ip LIST]\n"
            "       msgrelay user credits NAME [--add AMOUNT]\n"
            "       msgrelay user del NAME\n"
            "       msgrelay user list\n");
}

}  // namespace

int RunUser(const Arguments& args) {
    // args[0] is "user", so fewer than two entries means no action was named.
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
    // Drops "user" and renames the action's first argument, so ParseOptions, which sees a name
    // first as every command's parser does, reports as "user ACTION": [user, set, bob, --web]
    // becomes ["user set", bob, --web].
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
    if (action == "credits") {
        return Credits(rest);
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
