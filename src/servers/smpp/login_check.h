// The login check of an SMPP client, and the re-check of a bound client's account.
//
// A bind is accepted when the account named by system_id exists, may log in over SMPP, the
// bind's password matches (without regard to case, against the stored hash) and the client's
// address matches the account's restricted addresses (empty: any). The account's forced
// senders and throughput come from the same record. Nothing here logs the password.
#pragma once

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
    std::string name;  // as stored
    std::string forcedSenders;
    std::string throughput;
};

AccountCheck CheckSmppAccount(const std::string& name, const std::string& password,
                              const std::string& clientIp, SmppAccountProfile* profile);

// The line a bound connection ends with when its account's re-check fails ("Connection
// terminated - ..."); the reason for the log of a refused login otherwise.
const char* TerminationText(AccountCheck check);
const char* RefusalText(AccountCheck check);

}  // namespace msgrelay::smppsrv
