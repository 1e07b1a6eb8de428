// Basic authentication of web requests against the SMS accounts.
//
// A login checks the account's salted password hash (accounts::AuthenticateWebAccount), which
// is deliberately slow. An account that logged in keeps, for 59 seconds, its profile and a keyed
// digest of the password that passed (HMAC-SHA256 under a key made at start-up, never stored):
// a request presenting the same password in that time is admitted on a constant-time comparison
// of digests, without a store look-up. Changes to an account (password, web login switched off,
// restricted addresses) are seen within those 59 seconds.
//
// "localsystem" is the gateway's own components: admitted only from this machine
// (IsLocalAddress) with the password of [SMSGW] LocalSystemPassword, compared in constant time.
// "localsystem-..." is never an account.
//
// Failed logins slow down guessing: each failure that named a user waits as many seconds as
// there have been failures since the last admitted request, server-wide (at most 100).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_admin.h"
#include "servers/http/credentials.h"

namespace msgrelay::http {

struct WebAccount {
    std::string name;  // as presented
    accounts::WebLoginProfile profile;
    bool localSystem = false;
};

// The account admitted with `credentials` from `peer`, or nullopt.
std::optional<WebAccount> CheckWebLogin(const Credentials& credentials, std::string_view peer);

// Counts a failure and waits its delay (ending early at shutdown). Returns the seconds waited.
unsigned DelayFailedLogin();
// An admitted request ends the run of failures.
void ResetLoginFailures();
unsigned LoginFailureCount();

// Forgets every cached login, as after a restart (tests).
void ClearWebLoginCache();

}  // namespace msgrelay::http
