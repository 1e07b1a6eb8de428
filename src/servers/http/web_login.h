// Basic authentication of web requests against the SMS accounts.
//
// A login checks the account's salted password hash (accounts::AuthenticateWebAccount), which
// is deliberately slow. An account that logged in keeps, for 59 seconds, its profile and a keyed
// digest of the password that passed (HMAC-SHA256 under a key made at start-up, never stored):
// a request presenting the same password in that time is admitted on a constant-time comparison
// of digests, without a store look-up. Changes to an account (password, web login switched off,
// restricted addresses) are seen within those 59 seconds.
//
// The admitted account carries the name its record spells (accounts::WebLoginProfile::name),
// not the one typed: "ALICE" logs in as alice, and alice's files and queues are the ones used.
//
// "localsystem" is the gateway's own components and the local programs that act for it:
// admitted only from a loopback address (127.0.0.0/8, ::1) with the password of [SMSGW]
// LocalSystemPassword (built in when the key is absent; start-up and msgrelay check warn about
// that), compared in constant time. "localsystem-..." is never an account.
//
// Failed logins slow down guessing: each failure that named a user waits as many seconds as
// the largest of three counts (at most 100): the failures since the last admitted request,
// server-wide; the failures naming that account since it last logged in; and the failures from
// that client address (accounts/login_failures.h). Someone else's login ends only the first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_admin.h"
#include "servers/http/credentials.h"

namespace msgrelay::http {

struct WebAccount {
    std::string name;  // as the account's record spells it ("localsystem" for the gateway)
    accounts::WebLoginProfile profile;
    bool localSystem = false;
};

// The account admitted with `credentials` from `peer`, or nullopt.
std::optional<WebAccount> CheckWebLogin(const Credentials& credentials, std::string_view peer);

// Counts a failure of `user` from `peer` and waits its delay (ending early at shutdown).
// Returns the seconds waited.
unsigned DelayFailedLogin(std::string_view user, std::string_view peer);
// An admitted request ends the run of failures.
void ResetLoginFailures();
unsigned LoginFailureCount();

// Forgets every cached login, as after a restart (tests).
void ClearWebLoginCache();

}  // namespace msgrelay::http
