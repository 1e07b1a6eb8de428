// Outbound queue limits: an account may not add messages while too many of its messages wait in
// the outbound queue. The queue-limit thread counts each account's queued files (the *.REQ
// files of the queue subdirectories named after it) into its cache entry; the gate compares
// the count with the account's limit.
//
// UserOutboundQueueLimit ([SMSGW], read on every check and scan) switches the limits on; an
// account's own limit is its key in [UserOutboundQueueLimit]. UserOutboundQueueLimitInterval
// gives the seconds between scans (30 when empty or 0).
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::accounts {

struct UserCacheEntry;

inline constexpr unsigned kDefaultQueueScanIntervalSeconds = 30;

// True (and the "try again later" text in `errorText`, when given) when the account of `entry`
// has more messages queued than its limit, by the last complete scan or by the scan under way.
// False without an entry, without UserOutboundQueueLimit, or with a limit of 0.
bool CheckUserOutboundQueueLimit(const UserCacheEntry* entry, std::string* errorText);

// The account a queue subdirectory belongs to: its name, or for a route queue
// "RT_-_<route>_-_<account>" what follows the "_-_" after the prefix; either cut at the first
// "###" (the overflow suffix). Empty when the directory names no account.
std::string QueueDirectoryAccount(std::string_view directoryName);

// One scan of `queueDirectory`: every entry's count of this pass restarts at 0; with
// UserOutboundQueueLimit set, each subdirectory's *.REQ files are added to its account's entry
// (created when missing); then every entry's last count becomes this pass's. Stops early at
// shutdown.
void CountUserQueues(const std::string& queueDirectory);

// The body of "ThreadProcessUserQLimits": a scan of the outbound queue every
// UserOutboundQueueLimitInterval seconds until shutdown.
void ThreadProcessUserQLimits();

}  // namespace msgrelay::accounts
