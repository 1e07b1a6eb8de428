// SMS accounts as the gateway keeps them in the account store (acctstore: USERS.DB in the
// private data directory): salted password hashes of the lower-cased password, and the flags
// that let an account log in over SMPP and over the web.
//
// Account names become directory names (USERS/<name>/, the per-account queues) and fields of
// marker-file names split at "-", so they are held to a strict set: 1 to 50 characters of
// letters, digits, ".", "_" and "@", starting with a letter or digit. "localsystem" (and
// "localsystem-..." ) is reserved for messages the gateway makes itself.
//
// Logins compare names without regard to case, but an account's files, queues, logs and
// counters live under one spelling: the record's own. Every login and every lookup by a name
// that came from outside hands that spelling on (StoredAccountName, the profiles below), so
// "NINA" never opens a second USERS/NINA/ beside USERS/nina/ with no credit file in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::accounts {

enum class AccountResult {
    kOk,
    kInvalidName,      // outside the name rules above, or reserved
    kEmptyPassword,
    kExists,           // AddAccount: the name is taken
    kNotFound,
    kStoreUnavailable  // USERS.DB cannot be opened or written
};

// A sentence for the result, for messages to people.
const char* AccountResultText(AccountResult result);

bool IsValidAccountName(std::string_view name);

struct AccountAccess {
    bool smpp = false;      // may bind as an SMPP client
    bool web = false;       // may log in to the web interfaces
    bool receives = false;  // takes messages and receipts into its queue (RECV.FLG)
    bool administrator = false;  // may log in to the web administration
};

// Creates the account with `password` (hashed before it is stored). Never replaces one.
AccountResult AddAccount(const std::string& name, const std::string& password, AccountAccess access);
AccountResult SetAccountPassword(const std::string& name, const std::string& password);
AccountResult DeleteAccount(const std::string& name);

// Changes what the account may do; a field left empty keeps its value. Receiving is written to
// the record and, at once, as RECV.FLG (receive_flag.h), so a running gateway hands the account
// its receipts from the next one on.
struct AccessChange {
    std::optional<bool> smpp;
    std::optional<bool> web;
    std::optional<bool> receives;
    std::optional<bool> administrator;
};
AccountResult ChangeAccountAccess(const std::string& name, const AccessChange& change);

// The record's spelling of `name` (compared without regard to case), or nullopt when no account
// has that name (or the store cannot be read).
std::optional<std::string> StoredAccountName(std::string_view name);

struct AccountSummary {
    std::string name;
    std::string fullName;
    AccountAccess access;
    bool administrator = false;
    bool receivesMessages = false;
};
// Every account in name order. Passwords and their hashes are never part of it.
std::vector<AccountSummary> ListAccounts(AccountResult* result = nullptr);

enum class LoginKind { kSmpp, kWeb };

// The gateway's login check, before any address restriction: the account exists, may log in
// this way, and `password` matches its hash (without regard to case).
bool AuthenticateAccount(const std::string& name, const std::string& password, LoginKind kind);

}  // namespace msgrelay::accounts

namespace msgrelay::accounts {

// What the web server needs of an account to admit a request in its name; never its password
// or the password's hash.
struct WebLoginProfile {
    std::string name;                 // the account's name as its record spells it
    std::string restrictedAddresses;  // address patterns separated by "," or ";"; empty: any
    std::string forcedSenders;        // sender addresses the account must use; empty: any
    unsigned char webOptions = 0;     // 0, or 176 to 180
    bool administrator = false;
    bool receivesMessages = false;
};

// AuthenticateAccount for a web login, filling `profile` from the same record when it passes.
bool AuthenticateWebAccount(const std::string& name, const std::string& password,
                            WebLoginProfile* profile);

}  // namespace msgrelay::accounts
