// Local accounts as receivers of messages: ResolveLocalUser, the account a received message or
// receipt is handed to.
//
// An account receives messages when its directory (UsersDir + account) holds RECV.FLG; the
// reserved account "~SMSIN" (two-way processing) always does. Without such a proposed account
// the [Inbound SMS Routing] table chooses one (inbound_routing.h).
//
// The table is kept in memory as an immutable snapshot: lookups take the current snapshot
// without waiting, and at most every 15 seconds one caller compares SMSGW.INI's version with
// the one the snapshot was read at and, when it changed, reads the section again and swaps the
// new snapshot in (under the refresh lock, so one reader re-reads and the others go on with the
// old table meanwhile).
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::inbound {

// The reserved account that stands for two-way processing.
inline constexpr std::string_view kTwoWayAccount = "~SMSIN";

// True when `account` is kTwoWayAccount or its directory holds RECV.FLG. A name that cannot be
// a directory name never receives.
bool AccountReceivesMessages(std::string_view account);

// ResolveLocalUser: `proposed` when it receives messages; otherwise the account the
// [Inbound SMS Routing] table gives the recipient and service type (without checking RECV.FLG,
// as the table is the operator's own statement). True with the account in `*account`, spelled
// as its record spells it (accounts/canonical_name.h) whatever case the file or table used.
bool ResolveLocalUser(std::string_view recipient, std::string_view serviceType,
                      std::string_view proposed, std::string* account);

// Drops the cached table, so the next lookup reads the section (tests, and a settings reload
// that must apply at once).
void ResetInboundRoutingCache();

}  // namespace msgrelay::inbound
