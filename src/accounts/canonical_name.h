// The one spelling of an account name that the gateway's files use, for names that come from
// files and tables rather than from a login: a received message's RouteToLocalUser, the
// [Inbound SMS Routing] table, the account a receipt's message was submitted by.
//
// Looks are kept for a minute (at most kMaxRemembered names), so inbound processing does not
// open the account store for every message; an account added or deleted meanwhile is seen
// within that minute.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msgrelay::accounts {

inline constexpr size_t kMaxRememberedNames = 4096;

// The record's spelling of `name` when an account has that name (compared without regard to
// case); otherwise `name` as given (the reserved names, names of no account).
std::string CanonicalAccountName(std::string_view name);

// Forgets every remembered name (tests, and after an account was added or deleted here).
void ForgetCanonicalNames();

}  // namespace msgrelay::accounts
