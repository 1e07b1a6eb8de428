/*
 * Carries out account and SDKLink provisioning against the account store, the gateway's INI
 * sections, the credit ledger and the account directories. Add, modify and delete open the user
 * file for writing, find the record by name without regard to case, put the request's fields on it
 * through Apply and write it back. Modify and delete go through WithRecord, so every later step
 * uses the record's own spelling of the name. Routing keys, credits and directories are changed
 * only after the store has been closed again. SDKLink entries are checked here and written as
 * "address:port" values keyed by phone number.
 */
#include "admin/provisioning_accounts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "accounts/account_admin.h"
#include "accounts/canonical_name.h"
#include "accounts/receive_flag.h"
#include "accounts/user_credit.h"
#include "accounts/user_file.h"
#include "acctstore/acctstore.h"
#include "admin/list_files.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/text_case.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessProvisionRequest";
constexpr const char* kInboundRoutingSection = "Inbound SMS Routing";
constexpr const char* kSdkLinkSection = "SDKLink";
constexpr size_t kMaxSdkNumberDigits = 20;
constexpr size_t kMinSdkNumberDigits = 3;
constexpr size_t kMaxHostLength = 99;

ProvisionResult Failed(std::string error) {
    ProvisionResult result;
    result.error = std::move(error);
    return result;
}

ProvisionResult Done(std::string account = {}) {
    ProvisionResult result;
    result.ok = true;
    result.account = std::move(account);
    return result;
}

// Copies `text` into a fixed field of the record, cut to fit.
template <size_t N>
void Put(char (&field)[N], std::string_view text) {
    // N - 1 leaves room for the terminator, so a 12-character text put in a char[10] keeps its
    // first 9 characters.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The fields given, onto `record`. False when a password is given that cannot be hashed.
bool Apply(const AccountFields& fields, SmsUserRecord* record) {
    // The password is set first, so a failed hash returns before any other field is touched. The
    // caller then never writes the record.
    if (fields.password && SMSSetUserPassword(record, fields.password->c_str()) == 0) {
        return false;
    }
    if (fields.fullName) {
        Put(record->fullName, *fields.fullName);
    }
    if (fields.limitPerDay) {
        record->msgLimitPerDay = *fields.limitPerDay;
    }
    if (fields.limitPerMonth) {
        record->msgLimitPerMonth = *fields.limitPerMonth;
    }
    if (fields.web) {
        // The record stores the web flag inverted, so a request that enables web login clears
        // webLoginDisabled.
        record->webLoginDisabled = *fields.web ? 0 : 1;
    }
    if (fields.smpp) {
        record->smppLogin = *fields.smpp ? 1 : 0;
    }
    if (fields.smtp) {
        record->smtpLogin = *fields.smtp ? 1 : 0;
    }
    if (fields.administrator) {
        record->adminFlag = *fields.administrator ? SMS_USER_ADMINISTRATOR : 0;
    }
    if (fields.receives) {
        record->receiveMessages = *fields.receives ? 1 : 0;
    }
    // Messages routed to the account are of no use unless it takes them.
    if (fields.recipientAddresses && !fields.recipientAddresses->empty()) {
        record->receiveMessages = 1;
    }
    if (fields.forcedSenders) {
        Put(record->forcedSenders, *fields.forcedSenders);
    }
    if (fields.restrictedAddresses) {
        Put(record->restrictedIPs, *fields.restrictedAddresses);
    }
    if (fields.throttleSpeed) {
        Put(record->throttleSpeed, *fields.throttleSpeed);
    }
    if (fields.webOptions) {
        record->webOptions = *fields.webOptions;
    }
    return true;
}

bool WriteInboundRouting(const std::string& account, const std::string& patterns) {
    // Empty patterns are passed as a null value rather than as an empty string.
    // ProvisionDeleteAccount uses this by passing "" to drop the account's key. Returns true when
    // the writer returns nonzero.
    return SMSIniWriteProfileString(kInboundRoutingSection, account.c_str(),
                                    patterns.empty() ? nullptr : patterns.c_str()) != 0;
}

// Credit switch and credits to add, after the record is written. The balance afterwards when
// the account has credit checking.
std::optional<int64_t> ApplyCredits(const std::string& account, const AccountFields& fields,
                                    const char* logTag) {
    // The switch is changed only when the request differs from the current state, so repeating the
    // current setting does nothing.
    if (fields.creditBalance &&
        *fields.creditBalance != accounts::UserCreditBalanceEnabled(account)) {
        if (*fields.creditBalance) {
            accounts::EnableUserCreditBalance(account);
        } else {
            accounts::DisableUserCreditBalance(account);
        }
    }
    if (fields.creditsToAdd && *fields.creditsToAdd != 0) {
        DebugLogF(kSource, "%s %s", logTag, account.c_str());
        // Credits are added by debiting their negation. Adding 1500 milli-credits becomes a debit
        // of -1500, and a negative amount to take away becomes a positive debit.
        accounts::AdjustUserCreditBalance(account, nullptr, -*fields.creditsToAdd,
                                          accounts::CreditMode::kDebit);
    }
    if (!accounts::UserCreditBalanceEnabled(account)) {
        return std::nullopt;
    }
    // The zero-amount check runs after both steps above, so the balance it reports already
    // includes the switch and the credits just applied.
    return accounts::AdjustUserCreditBalance(account, nullptr, 0, accounts::CreditMode::kCheck);
}

// The record of `name` (found without regard to case) in an open store.
bool FindRecord(const accounts::UserFile& users, std::string_view name, SmsUserRecord* record) {
    *record = SmsUserRecord{};
    // The record is zeroed first, so a failed lookup leaves no fields behind. The name is copied
    // into a std::string to get a terminated string for the lookup.
    return SMSFindUserRecord(users.Get(), std::string(name).c_str(), record) != 0;
}

// Removes an account's directory `directory` (built from a valid account name: one path
// component, never ".."), only when it is a directory itself; a symbolic link in its place is
// removed as a link, never followed.
void RemoveAccountDirectory(std::string path) {
    // Trailing slashes are stripped because symlink_status on "dir/" resolves a link named dir and
    // would report its target instead of the link itself.
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A path that cannot be examined, or that does not exist, is left alone and nothing is logged.
    if (error || !std::filesystem::exists(status)) {
        return;
    }
    if (std::filesystem::is_symlink(status) || !std::filesystem::is_directory(status)) {
        std::filesystem::remove(path, error);
        return;
    }
    // remove_all never follows a symbolic link inside the tree; it removes the link.
    std::filesystem::remove_all(path, error);
    if (error) {
        DebugLogF(kSource, "Account directory %s could not be removed: %s", path.c_str(),
                  error.message().c_str());
    }
}

ProvisionResult InvalidName(std::string_view name) {
    // An empty name gets its own message, so a request without a name is told that instead of
    // being told the name is invalid.
    return Failed(name.empty() ? "No UserName specified" : "Invalid UserName");
}

// Finds the record of `name` in the store, open for writing, and runs `change` on it while the
// store is open. The record's spelling of the name, or the failure (`failure` when `change`
// fails).
ProvisionResult WithRecord(
    std::string_view name,
    const std::function<bool(const accounts::UserFile&, SmsUserRecord&)>& change,
    const char* failure) {
    if (!accounts::IsValidAccountName(name)) {
        return InvalidName(name);
    }
    // The UserFile stays open until WithRecord returns, so `change` runs while the store is held
    // for writing. The callers' later steps run after it has closed.
    const accounts::UserFile users(SMS_USERFILE_READWRITE);
    if (!users.Ok()) {
        return Failed("Unable to access user database");
    }
    SmsUserRecord record{};
    if (!FindRecord(users, name, &record)) {
        return Failed("User " + std::string(name) + " not found");
    }
    if (!change(users, record)) {
        return Failed(failure);
    }
    // Returns record.name, not `name`. A request for "ALICE" against a stored "alice" gives
    // "alice", and callers use that spelling for INI keys and directories.
    return Done(record.name);
}

}  // namespace

unsigned char WebOptionsCode(std::string_view word) {
    struct Option {
        std::string_view word;
        unsigned char code;
    };
    constexpr Option kOptions[] = {{"Advanced", 176},   {"All", 176},    {"TextOnly", 177},
                                   {"Text", 177},       {"SMSMMS", 178}, {"SMSWAPMM", 179},
                                   {"SMSMMSWAPMM", 180}};
    for (const Option& option : kOptions) {
        // The word is compared without regard to case, so "text" and "TEXT" both give 177. An
        // unknown word gives 0.
        if (EqualNoCaseAscii(word, option.word)) {
            return option.code;
        }
    }
    return 0;
}

ProvisionResult ProvisionAddAccount(std::string_view name, const AccountFields& fields) {
    if (!accounts::IsValidAccountName(name)) {
        return InvalidName(name);
    }
    if (!fields.password || fields.password->empty()) {
        return Failed("No Password specified");
    }
    const std::string account(name);
    {
        const accounts::UserFile users(SMS_USERFILE_READWRITE);
        if (!users.Ok()) {
            return Failed("Unable to access user database");
        }
        SmsUserRecord record{};
        // A name already taken in any case is refused, because FindRecord matches without regard
        // to case.
        if (FindRecord(users, account, &record)) {
            return Failed("UserName " + account + " already defined");
        }
        record = SmsUserRecord{};
        Put(record.name, account);
        // A new account logs in on the web only when the request says so.
        record.webLoginDisabled = 1;
        // Apply runs after the disabled web default is set, so EnableWebLogin=Yes in the request
        // overrides it. A hash failure and a failed store write give the same error.
        if (!Apply(fields, &record) || SMSAddUser(users.Get(), &record) == 0) {
            return Failed("Error adding user");
        }
        accounts::ForgetCanonicalNames();
        // The receive flag is written while the store is still open, using the record's value
        // after Apply, including a value turned on by RecipientAddresses.
        accounts::WriteReceiveFlag(record.name, record.receiveMessages != 0);
    }
    // A failed INI write is logged but does not fail the add, since the record already exists.
    // Without RecipientAddresses, value_or("") writes an empty value, which clears any key left by
    // an earlier account of the same name.
    if (!WriteInboundRouting(account, fields.recipientAddresses.value_or(""))) {
        DebugLogF(kSource, "[Inbound SMS Routing] could not be written for %s", account.c_str());
    }
    ApplyCredits(account, fields, "AdjustUserCreditBalance #3");
    DebugLogF(kSource, "Account %s added", account.c_str());
    return Done(account);
}

ProvisionResult ProvisionModifyAccount(std::string_view name, const AccountFields& fields) {
    // A password that is given but empty is refused. A password that is absent leaves the stored
    // one as it is.
    if (fields.password && fields.password->empty()) {
        return Failed("No Password specified");
    }
    ProvisionResult result = WithRecord(
        name,
        [&fields](const accounts::UserFile& users, SmsUserRecord& record) {
            // The receive flag is captured before Apply, so that a change caused only by
            // RecipientAddresses is still noticed below.
            const bool received = record.receiveMessages != 0;
            if (!Apply(fields, &record) || SMSAddUser(users.Get(), &record) == 0) {
                return false;
            }
            // The marker follows the record at once, so the next receipt finds the account.
            if (fields.receives || (record.receiveMessages != 0) != received) {
                accounts::WriteReceiveFlag(record.name, record.receiveMessages != 0);
            }
            return true;
        },
        "Error modifying user");
    if (!result.ok) {
        return result;
    }
    const std::string& account = result.account;
    // Routing is written only when RecipientAddresses was given. An empty list clears the key.
    if (fields.recipientAddresses && !WriteInboundRouting(account, *fields.recipientAddresses)) {
        DebugLogF(kSource, "[Inbound SMS Routing] could not be written for %s", account.c_str());
    }
    // ApplyCredits gives nullopt when credit checking is off, and the answer then carries no
    // Credits line.
    result.balance = ApplyCredits(account, fields, "AdjustUserCreditBalance #4");
    DebugLogF(kSource, "Account %s modified", account.c_str());
    return result;
}

ProvisionResult ProvisionDeleteAccount(std::string_view name) {
    const ProvisionResult result = WithRecord(
        name,
        [](const accounts::UserFile& users, SmsUserRecord& record) {
            // The record is deleted under record.name, the stored spelling, not the spelling the
            // request used.
            if (SMSDeleteUser(users.Get(), record.name) == 0) {
                return false;
            }
            accounts::ForgetCanonicalNames();
            return true;
        },
        "Error deleting user");
    if (!result.ok) {
        return result;
    }
    const std::string& account = result.account;
    // Once the record is gone, its routing key is cleared and credit checking is switched off, so
    // a later account of that name does not inherit them.
    WriteInboundRouting(account, "");
    accounts::DisableUserCreditBalance(account);
    // When UserDirectory gives no path, only the list directory below is removed.
    if (const auto directory = UserDirectory(account)) {
        RemoveAccountDirectory(*directory);
    }
    // Its lists go too: a later account of that name starts without them.
    RemoveAccountDirectory(AccountListDirectoryPath(account));
    DebugLogF(kSource, "Account %s deleted", account.c_str());
    return Done(account);
}

ProvisionResult ProvisionCreditCheck(std::string_view name) {
    if (!accounts::IsValidAccountName(name)) {
        return InvalidName(name);
    }
    // The stored spelling is looked up, so the credit ledger is read under the name the record
    // holds rather than the request's casing.
    const auto account = accounts::StoredAccountName(name);
    if (!account) {
        return Failed("User " + std::string(name) + " not found");
    }
    if (!accounts::UserCreditBalanceEnabled(*account)) {
        return Failed("Credit Balance not Enabled");
    }
    DebugLogF(kSource, "AdjustUserCreditBalance #6 %s", account->c_str());
    ProvisionResult result = Done(*account);
    result.balance =
        accounts::AdjustUserCreditBalance(*account, nullptr, 0, accounts::CreditMode::kCheck);
    return result;
}

bool IsValidSdkLinkNumber(std::string_view number) {
    // One leading "+" is dropped before counting. "+4412345" has 7 digits and passes, while "++44"
    // fails on its second "+".
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    return number.size() >= kMinSdkNumberDigits && number.size() <= kMaxSdkNumberDigits &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsValidLinkHost(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostLength || host.front() == '-' ||
        host.front() == '.') {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

ProvisionResult RegisterSdkLink(std::string_view phoneNumber, std::string_view address,
                                unsigned port) {
    if (phoneNumber.empty()) {
        return Failed("Missing PhoneNumber in request");
    }
    if (!IsValidSdkLinkNumber(phoneNumber)) {
        return Failed("Invalid PhoneNumber in request");
    }
    if (!IsValidLinkHost(address)) {
        return Failed("Invalid IP Address (IPAddress) in request");
    }
    // Ports outside 1 to 65535 are refused, 0 included.
    if (port == 0 || port > 65535) {
        return Failed("Missing IP Port number (IPPort) in request");
    }
    const std::string value = std::string(address) + ":" + std::to_string(port);
    if (SMSIniWriteProfileString(kSdkLinkSection, std::string(phoneNumber).c_str(),
                                 value.c_str()) == 0) {
        return Failed("Unable to write SMSGW.INI");
    }
    DebugLogF(kSource, "SDKLink %.*s registered at %s", static_cast<int>(phoneNumber.size()),
              phoneNumber.data(), value.c_str());
    return Done();
}

ProvisionResult RemoveSdkLink(std::string_view phoneNumber) {
    if (phoneNumber.empty()) {
        return Failed("Missing PhoneNumber in request");
    }
    if (!IsValidSdkLinkNumber(phoneNumber)) {
        return Failed("Invalid PhoneNumber in request");
    }
    // A null value asks the INI writer to remove the number's key, and nothing is logged on
    // success.
    if (SMSIniWriteProfileString(kSdkLinkSection, std::string(phoneNumber).c_str(), nullptr) == 0) {
        return Failed("Unable to write SMSGW.INI");
    }
    return Done();
}

}  // namespace msgrelay::admin
