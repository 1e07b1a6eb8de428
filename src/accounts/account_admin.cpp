/*
 * Checks account names and passwords, then reads and changes SMS account records in the account
 * store through UserFile, which opens the store read-only or read-write for the length of one
 * call. Each function that changes an account runs Checked first, opens the store read-write,
 * looks the name up, and then edits the record and writes it with SMSAddUser or removes it. Adding
 * and deleting also call ForgetCanonicalNames, and every change to receiving writes the receive
 * flag from the record's own spelling. Readers open the store read-only and copy fields out of the
 * record, but never the password or its hash.
 */
#include "accounts/account_admin.h"

#include <strings.h>

#include <cstring>

#include "accounts/canonical_name.h"
#include "accounts/receive_flag.h"
#include "accounts/user_file.h"
#include "acctstore/acctstore.h"

namespace msgrelay::accounts {
namespace {

// One below SMS_USER_NAME_SIZE, which leaves a byte of that size for the terminating NUL.
constexpr size_t kMaxNameLength = SMS_USER_NAME_SIZE - 1;

// Tests character ranges directly, so the locale plays no part. '-' is not accepted, so a valid
// name never contains the separator used in marker-file names.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@';
}

// Matches "localsystem" in any case, either alone or followed by '-'. For example, "LocalSystem"
// is reserved but "localsystemx" is not. The size check comes first so that strncasecmp never
// reads past the view, which need not be NUL-terminated.
bool Reserved(std::string_view name) {
    constexpr std::string_view kSystem = "localsystem";
    return name.size() >= kSystem.size() &&
           strncasecmp(name.data(), kSystem.data(), kSystem.size()) == 0 &&
           (name.size() == kSystem.size() || name[kSystem.size()] == '-');
}

// A null `password` means the operation takes no password (delete, access change), so only the
// name is checked. The name is checked before the password, so a bad name and an empty password
// report kInvalidName.
AccountResult Checked(const std::string& name, const std::string* password) {
    if (!IsValidAccountName(name)) {
        return AccountResult::kInvalidName;
    }
    if (password != nullptr && password->empty()) {
        return AccountResult::kEmptyPassword;
    }
    return AccountResult::kOk;
}

}  // namespace

// The final return covers a value cast into the enum from outside the listed enumerators.
const char* AccountResultText(AccountResult result) {
    switch (result) {
        case AccountResult::kOk:
            return "done";
        case AccountResult::kInvalidName:
            return "not a valid account name (1 to 50 letters, digits, '.', '_' or '@', starting "
                   "with a letter or digit; 'localsystem' is reserved)";
        case AccountResult::kEmptyPassword:
            return "the password is empty";
        case AccountResult::kExists:
            return "the account exists already";
        case AccountResult::kNotFound:
            return "no such account";
        case AccountResult::kStoreUnavailable:
            return "the account store (USERS.DB) cannot be opened or written";
    }
    return "unknown result";
}

// The first-character test rules out the three punctuation marks, and the loop rules out anything
// else. Together these leave a letter or digit in front. Reserved names fail here too, so every
// caller that validates also refuses "localsystem".
bool IsValidAccountName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' ||
        name.front() == '_' || name.front() == '@' || Reserved(name)) {
        return false;
    }
    for (const char c : name) {
        if (!IsNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// Refuses to replace an account: if the lookup finds the name, it returns kExists before anything
// is written.
AccountResult AddAccount(const std::string& name, const std::string& password,
                         AccountAccess access) {
    if (const AccountResult checked = Checked(name, &password); checked != AccountResult::kOk) {
        return checked;
    }
    const UserFile users(SMS_USERFILE_READWRITE);
    if (!users.Ok()) {
        return AccountResult::kStoreUnavailable;
    }
    SmsUserRecord record{};
    if (SMSFindUserRecord(users.Get(), name.c_str(), &record) != 0) {
        return AccountResult::kExists;
    }
    // Clears whatever the lookup may have left in the record, so the new record starts with every
    // other field zeroed.
    record = SmsUserRecord{};
    std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
    record.smppLogin = access.smpp ? 1 : 0;
    // Web access is stored inverted, as a disabled flag.
    record.webLoginDisabled = access.web ? 0 : 1;
    record.receiveMessages = access.receives ? 1 : 0;
    record.adminFlag = access.administrator ? SMS_USER_ADMINISTRATOR : 0;
    // The password is hashed into the record before it is stored. A failure of either step reports
    // kStoreUnavailable.
    if (SMSSetUserPassword(&record, password.c_str()) == 0 ||
        SMSAddUser(users.Get(), &record) == 0) {
        return AccountResult::kStoreUnavailable;
    }
    // Runs only once the record is stored. A failure to write the receive flag after this point
    // still returns kStoreUnavailable, even though the record exists.
    ForgetCanonicalNames();
    // A marker left by an earlier account of that name must not make this one receive.
    return WriteReceiveFlag(record.name, access.receives) ? AccountResult::kOk
                                                          : AccountResult::kStoreUnavailable;
}

// Hashes the new password into the found record and writes the record back. The access flags and
// the receive flag stay as they were.
AccountResult SetAccountPassword(const std::string& name, const std::string& password) {
    if (const AccountResult checked = Checked(name, &password); checked != AccountResult::kOk) {
        return checked;
    }
    const UserFile users(SMS_USERFILE_READWRITE);
    if (!users.Ok()) {
        return AccountResult::kStoreUnavailable;
    }
    SmsUserRecord record{};
    if (SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0) {
        return AccountResult::kNotFound;
    }
    if (SMSSetUserPassword(&record, password.c_str()) == 0 ||
        SMSAddUser(users.Get(), &record) == 0) {
        return AccountResult::kStoreUnavailable;
    }
    return AccountResult::kOk;
}

// Looks the record up before deleting it, so a missing name gives kNotFound. The lookup also gives
// record.name, the stored spelling that the receive flag is written under.
AccountResult DeleteAccount(const std::string& name) {
    if (const AccountResult checked = Checked(name, nullptr); checked != AccountResult::kOk) {
        return checked;
    }
    const UserFile users(SMS_USERFILE_READWRITE);
    if (!users.Ok()) {
        return AccountResult::kStoreUnavailable;
    }
    SmsUserRecord record{};
    if (SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0) {
        return AccountResult::kNotFound;
    }
    if (SMSDeleteUser(users.Get(), name.c_str()) == 0) {
        return AccountResult::kStoreUnavailable;
    }
    ForgetCanonicalNames();
    // The flag's result is ignored, so the deletion reports kOk even when the flag could not be
    // cleared.
    WriteReceiveFlag(record.name, false);  // a deleted account takes nothing more
    return AccountResult::kOk;
}

// Only the engaged optionals change the record. The receive flag is rewritten from the resulting
// record every time, even when `change.receives` is empty, so the flag is brought back into line
// with the record.
AccountResult ChangeAccountAccess(const std::string& name, const AccessChange& change) {
    if (const AccountResult checked = Checked(name, nullptr); checked != AccountResult::kOk) {
        return checked;
    }
    const UserFile users(SMS_USERFILE_READWRITE);
    if (!users.Ok()) {
        return AccountResult::kStoreUnavailable;
    }
    SmsUserRecord record{};
    if (SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0) {
        return AccountResult::kNotFound;
    }
    if (change.smpp) {
        record.smppLogin = *change.smpp ? 1 : 0;
    }
    if (change.web) {
        record.webLoginDisabled = *change.web ? 0 : 1;
    }
    if (change.receives) {
        record.receiveMessages = *change.receives ? 1 : 0;
    }
    if (change.administrator) {
        record.adminFlag = *change.administrator ? SMS_USER_ADMINISTRATOR : 0;
    }
    if (SMSAddUser(users.Get(), &record) == 0 ||
        !WriteReceiveFlag(record.name, record.receiveMessages != 0)) {
        return AccountResult::kStoreUnavailable;
    }
    return AccountResult::kOk;
}

// Returns nullopt without opening the store for an invalid name. It copies the name into a
// std::string because the view may not be NUL-terminated.
std::optional<std::string> StoredAccountName(std::string_view name) {
    if (!IsValidAccountName(name)) {
        return std::nullopt;
    }
    const UserFile users(SMS_USERFILE_READ);
    SmsUserRecord record{};
    if (!users.Ok() || SMSFindUserRecord(users.Get(), std::string(name).c_str(), &record) == 0) {
        return std::nullopt;
    }
    return std::string(record.name);
}

// `*result` is set before the open check. An empty vector with kStoreUnavailable means the store
// could not be read, while an empty vector with kOk means it holds no records. The loop reads by
// index until SMSGetUserRecord returns 0. The administrator and receiving fields are filled twice,
// once in `access` and once on their own.
std::vector<AccountSummary> ListAccounts(AccountResult* result) {
    std::vector<AccountSummary> accounts;
    const UserFile users(SMS_USERFILE_READ);
    if (result != nullptr) {
        *result = users.Ok() ? AccountResult::kOk : AccountResult::kStoreUnavailable;
    }
    if (!users.Ok()) {
        return accounts;
    }
    SmsUserRecord record{};
    for (unsigned index = 0; SMSGetUserRecord(users.Get(), index, &record) != 0; ++index) {
        AccountSummary summary;
        summary.name = record.name;
        summary.fullName = record.fullName;
        summary.access.smpp = record.smppLogin != 0;
        summary.access.web = record.webLoginDisabled == 0;
        summary.access.receives = record.receiveMessages != 0;
        summary.access.administrator = record.adminFlag == SMS_USER_ADMINISTRATOR;
        summary.administrator = record.adminFlag == SMS_USER_ADMINISTRATOR;
        summary.receivesMessages = record.receiveMessages != 0;
        accounts.push_back(std::move(summary));
    }
    return accounts;
}

// A kSmpp login needs smppLogin; any other kind needs web login not to be disabled. The && skips
// the password check when that kind of login is not allowed, and both cases return false, so a
// caller cannot tell them apart.
bool AuthenticateAccount(const std::string& name, const std::string& password, LoginKind kind) {
    if (!IsValidAccountName(name)) {
        return false;
    }
    const UserFile users(SMS_USERFILE_READ);
    SmsUserRecord record{};
    if (!users.Ok() || SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0) {
        return false;
    }
    const bool allowed = kind == LoginKind::kSmpp ? record.smppLogin != 0
                                                  : record.webLoginDisabled == 0;
    return allowed && SMSCheckUserPassword(&record, password.c_str()) != 0;
}

}  // namespace msgrelay::accounts

namespace msgrelay::accounts {

// Applies the same tests as the kWeb path of AuthenticateAccount. `profile` must not be null, and
// it is written only when every test passes. Administrator is set only when adminFlag equals
// SMS_USER_ADMINISTRATOR exactly.
bool AuthenticateWebAccount(const std::string& name, const std::string& password,
                            WebLoginProfile* profile) {
    if (!IsValidAccountName(name)) {
        return false;
    }
    const UserFile users(SMS_USERFILE_READ);
    SmsUserRecord record{};
    if (!users.Ok() || SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0 ||
        record.webLoginDisabled != 0 || SMSCheckUserPassword(&record, password.c_str()) == 0) {
        return false;
    }
    profile->name = record.name;
    profile->restrictedAddresses = record.restrictedIPs;
    profile->forcedSenders = record.forcedSenders;
    profile->webOptions = record.webOptions;
    profile->administrator = record.adminFlag == SMS_USER_ADMINISTRATOR;
    profile->receivesMessages = record.receiveMessages != 0;
    return true;
}

}  // namespace msgrelay::accounts
