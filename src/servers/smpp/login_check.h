// The login check of an SMPP client, and the re-check of a bound client's account.
//
// A bind is accepted when the account named by system_id exists, may log in over SMPP, the
// bind's password matches (without regard to case, against the stored hash) and the client's
// address matches the account's restricted addresses (empty: any). The account's forced
// senders and throughput come from the same record. Nothing here logs the password.
//
// The password hash is deliberately slow, and a bound client's account is re-checked every
// SMPPServerValidateUserInterval: hashing the password again each time would cost hundreds of
// idle clients a good part of a core. So the login keeps the stored hash its password matched
// (SmppAccountProfile::verifiedHash), and a re-check reads the record and compares the stored
// hash with that one: the same hash means the same password still holds, without hashing.
// Only after the record's hash changed (a new password, or the same one set again with a new
// salt) is the password hashed again, once, and the new hash kept when it matches.
#pragma once

#include <cstdint>
#include <string>

namespace msgrelay::smppsrv {

enum class AccountCheck {
    kOk,
    kNoAccount,    // no such account (or a name no account can have)
    kNoSmpp,       // SMPP access is not enabled for it
    kBadPassword,  // the password does not match
    kAddress,      // the client's address is not among the account's restricted addresses
    kStoreUnavailable,
};

struct SmppAccountProfile {
    std::string name;  // as stored: every file, queue and slot of the connection uses it
    std::string forcedSenders;
    std::string throughput;
    std::string verifiedHash;  // the stored hash the password matched
};

AccountCheck CheckSmppAccount(const std::string& name, const std::string& password,
                              const std::string& clientIp, SmppAccountProfile* profile);

// The re-check of a bound client: as CheckSmppAccount, but the password is hashed only when the
// record's hash is no longer `profile->verifiedHash`. On kOk `profile` holds the record's
// current fields (and the hash now verified).
AccountCheck RecheckSmppAccount(const std::string& password, const std::string& clientIp,
                                SmppAccountProfile* profile);

// How many times this process hashed a password to check an SMPP login (tests).
uint64_t SmppPasswordHashRuns();

// The line a bound connection ends with when its account's re-check fails ("Connection
// terminated - ..."); the reason for the log of a refused login otherwise.
const char* TerminationText(AccountCheck check);
const char* RefusalText(AccountCheck check);

}  // namespace msgrelay::smppsrv
