/*
 * Decides whether an SMPP login, or a bound session's later re-check, may stand, by reading the
 * account's record from the user store and testing name, SMPP access, client address and password.
 * Both checks share ReadRecord for everything but the password and return AccountCheck values,
 * which TerminationText and RefusalText turn into texts. A successful check fills the caller's
 * profile, whose stored hash lets the re-check skip hashing while the hash on file is unchanged.
 * Each password hash run is counted for SmppPasswordHashRuns.
 */
#include "servers/smpp/login_check.h"

#include <atomic>
#include <cstring>

#include "accounts/account_admin.h"
#include "accounts/user_file.h"
#include "acctstore/acctstore.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::smppsrv {

using accounts::UserFile;

namespace {

// Relaxed ordering is enough: the count orders no other data.
std::atomic<uint64_t> gHashRuns{0};

std::string FieldText(const char* field, size_t size) {
    // strnlen bounds the read, so a field filling its whole array without a terminator still gives
    // at most size characters.
    return std::string(field, strnlen(field, size));
}

// Both sides come from the store (no client text is compared here), so a plain comparison
// tells nothing a client could use.
bool SameHash(const std::string& kept, const SmsUserRecord& record) {
    // An empty kept hash never matches, so a profile without one falls back to hashing.
    return !kept.empty() && kept == FieldText(record.passwordHash, sizeof record.passwordHash);
}

// The account's record, and everything but the password checked against it.
AccountCheck ReadRecord(const std::string& name, const std::string& clientIp,
                        SmsUserRecord* record) {
    // An invalid name is reported as a missing account before the store is opened.
    if (!accounts::IsValidAccountName(name)) {
        return AccountCheck::kNoAccount;
    }
    {
        // The user file is open only within this block, so it is closed before the remaining
        // checks.
        const UserFile users(SMS_USERFILE_READ);
        if (!users.Ok()) {
            return AccountCheck::kStoreUnavailable;
        }
        if (SMSFindUserRecord(users.Get(), name.c_str(), record) == 0) {
            return AccountCheck::kNoAccount;
        }
    }
    if (record->smppLogin == 0) {
        return AccountCheck::kNoSmpp;
    }
    // An empty restriction list allows every address.
    if (record->restrictedIPs[0] != '\0' &&
        !servers::MatchAddressList(record->restrictedIPs, clientIp)) {
        return AccountCheck::kAddress;
    }
    return AccountCheck::kOk;
}

bool PasswordMatches(const SmsUserRecord& record, const std::string& password) {
    gHashRuns.fetch_add(1, std::memory_order_relaxed);
    return SMSCheckUserPassword(&record, password.c_str()) != 0;
}

void FillProfile(const SmsUserRecord& record, SmppAccountProfile* profile) {
    profile->name = FieldText(record.name, sizeof record.name);
    profile->forcedSenders = FieldText(record.forcedSenders, sizeof record.forcedSenders);
    profile->throughput = FieldText(record.throttleSpeed, sizeof record.throttleSpeed);
    profile->verifiedHash = FieldText(record.passwordHash, sizeof record.passwordHash);
}

}  // namespace

AccountCheck CheckSmppAccount(const std::string& name, const std::string& password,
                              const std::string& clientIp, SmppAccountProfile* profile) {
    SmsUserRecord record{};
    const AccountCheck check = ReadRecord(name, clientIp, &record);
    // A refused address is reported only to a client that knows the password.
    if (check != AccountCheck::kOk && check != AccountCheck::kAddress) {
        return check;
    }
    // kNoAccount, kNoSmpp and kStoreUnavailable have returned before this, so those refusals cost
    // no hash run.
    if (!PasswordMatches(record, password)) {
        return AccountCheck::kBadPassword;
    }
    // kAddress with a correct password is returned without filling the profile.
    if (check == AccountCheck::kOk && profile != nullptr) {
        FillProfile(record, profile);
    }
    return check;
}

AccountCheck RecheckSmppAccount(const std::string& password, const std::string& clientIp,
                                SmppAccountProfile* profile) {
    SmsUserRecord record{};
    const AccountCheck check = ReadRecord(profile->name, clientIp, &record);
    if (check != AccountCheck::kOk && check != AccountCheck::kAddress) {
        return check;
    }
    // Hashing runs only when the stored hash differs from the one verified earlier; a changed
    // password must then match the one the client logged in with.
    if (!SameHash(profile->verifiedHash, record) && !PasswordMatches(record, password)) {
        return AccountCheck::kBadPassword;
    }
    if (check == AccountCheck::kOk) {
        // Refilling also stores the current hash, so once a changed hash has matched, later
        // re-checks skip hashing again.
        FillProfile(record, profile);
    }
    return check;
}

uint64_t SmppPasswordHashRuns() {
    return gHashRuns.load(std::memory_order_relaxed);
}

const char* TerminationText(AccountCheck check) {
    switch (check) {
        case AccountCheck::kOk:
            return "";
        case AccountCheck::kNoAccount:
            return "Connection terminated - user account deleted";
        case AccountCheck::kNoSmpp:
            return "Connection terminated - SMPP access is not enabled for account";
        case AccountCheck::kBadPassword:
            return "Connection terminated - account password is no longer valid";
        case AccountCheck::kAddress:
            return "Connection terminated - IP address restrictions have changed";
        case AccountCheck::kStoreUnavailable:
            return "";  // the store is out of reach for a moment: the connection stays
    }
    // Reached only for a value outside the enumeration.
    return "";
}

const char* RefusalText(AccountCheck check) {
    switch (check) {
        case AccountCheck::kOk:
            return "";
        case AccountCheck::kNoAccount:
            return "SMPP login rejected, no such account";
        case AccountCheck::kNoSmpp:
            return "SMPP login rejected, SMPP access is not enabled for account";
        case AccountCheck::kBadPassword:
            return "SMPP login rejected, invalid password";
        case AccountCheck::kAddress:
            return "SMPP login rejected, IP address not allowed for account";
        case AccountCheck::kStoreUnavailable:
            return "SMPP login rejected, the account store cannot be opened";
    }
    return "";
}

}  // namespace msgrelay::smppsrv
