// msgrelay admin passwd: sets the web administrator's password (and, with --user, its name) in
// [SMSGW] of SMSGW.INI. The password is read from standard input (without echo on a terminal),
// never from the command line, and only its salted hash is written (admin/admin_password.h):
// nothing in the file can be turned back into the password. --delete and --modify set the two
// further passwords the administrator may use instead (AdminPasswordDelete,
// AdminPasswordModify). A running gateway uses the new values from its next request.
#include <cstdio>
#include <string>

#include "acctstore/acctstore.h"
#include "admin/admin_password.h"
#include "admin/setting_keys.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "cli/password_input.h"

namespace msgrelay::cli {
namespace {

constexpr size_t kMaxAdminText = 99;

const std::vector<CommandOption> kPasswdOptions = {
    {"user", true, "NAME", "also set the administrator's name (AdminUser)"},
    {"delete", false, nullptr, "set the further password AdminPasswordDelete instead"},
    {"modify", false, nullptr, "set the further password AdminPasswordModify instead"},
};

bool ValidAdminText(const std::string& text) {
    if (text.empty() || text.size() > kMaxAdminText) {
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool WriteGatewayKey(std::string_view key, const std::string& value) {
    return SMSIniWriteProfileString("SMSGW", std::string(key).c_str(), value.c_str()) != 0;
}

int Passwd(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kPasswdOptions, "", 0, 0, &status);
    if (!options) {
        return status;
    }
    if (options->Has("delete") && options->Has("modify")) {
        fprintf(stderr, "msgrelay admin passwd: --delete and --modify name different passwords\n");
        return kExitUsage;
    }
    const auto user = options->Value("user");
    if (user && !ValidAdminText(*user)) {
        fprintf(stderr, "msgrelay admin passwd: the name must be 1 to %zu printable characters\n",
                kMaxAdminText);
        return kExitUsage;
    }
    const std::string password = ReadPassword();
    if (!ValidAdminText(password)) {
        fprintf(stderr,
                "msgrelay admin passwd: the password must be 1 to %zu printable characters\n",
                kMaxAdminText);
        return kExitUsage;
    }
    const auto hash = admin::HashAdminPassword(password);
    if (!hash) {
        fprintf(stderr, "msgrelay admin passwd: no random salt could be had\n");
        return kExitFailure;
    }
    const std::string_view key = options->Has("delete")   ? admin::AdminKey("AdminPasswordDelete")
                                 : options->Has("modify") ? admin::AdminKey("AdminPasswordModify")
                                                          : admin::AdminKey("AdminPassword");
    if ((user && !WriteGatewayKey(admin::AdminKey("AdminUser"), *user)) ||
        !WriteGatewayKey(key, *hash)) {
        fprintf(stderr, "msgrelay admin passwd: SMSGW.INI cannot be written\n");
        return kExitFailure;
    }
    printf("set %.*s%s%s\n", static_cast<int>(key.size()), key.data(),
           user ? " and AdminUser=" : "", user ? user->c_str() : "");
    return kExitOk;
}

void PrintAdminUsage(FILE* out) {
    fprintf(out,
            "usage: msgrelay admin passwd [--user NAME] [--delete | --modify]\n"
            "       (the password is read from standard input)\n");
}

}  // namespace

int RunAdmin(const Arguments& args) {
    if (args.size() < 2) {
        PrintAdminUsage(stderr);
        return kExitUsage;
    }
    const std::string& action = args[1];
    if (action == "--help" || action == "-h") {
        PrintAdminUsage(stdout);
        return kExitOk;
    }
    Arguments rest(args.begin() + 1, args.end());
    rest[0] = "admin " + action;
    if (action == "passwd") {
        return Passwd(rest);
    }
    fprintf(stderr, "msgrelay admin: unknown action %s\n", action.c_str());
    PrintAdminUsage(stderr);
    return kExitUsage;
}

}  // namespace msgrelay::cli
