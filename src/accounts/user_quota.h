// The message quota gate: how many messages an account may send per calendar day and month,
// counted in the account's quota file of the year ("<year>.QTA", 366 day counters).
//
// A submission checks before it queues (checkOnly) and records what it queued afterwards. With
// a cache entry for the account, its quota file stays open and the counters are changed in
// memory; the flush thread writes them. Without one, the file is opened for the call alone.
// The gate fails open: a file that cannot be opened within its wait lets the message pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/quota_rules.h"
#include "store/store_time.h"

namespace msgrelay::accounts {

// The limits that apply to `account`: DefaultMsgLimitPerDay and DefaultMsgLimitPerMonth, and
// only when both are set, the account record's own non-zero limits in their place. An account
// with a cache entry keeps its record's limits there for kRecordLimitsReuseMs: reading the
// account store costs more than the rest of the gate, and a client over its quota checks again
// and again.
inline constexpr uint64_t kRecordLimitsReuseMs = 1000;
QuotaLimits AccountQuotaLimits(std::string_view account);

// Whether `count` more messages today keep `account` within its limits. Passes at once for
// "localsystem" and with DisableUserQuota. On a pass without `checkOnly` the count is added to
// today's counter. On a refusal `errorText` (when given) says which limit, and the account
// alert is raised. `today` is the local date (the overload without it takes the clock's).
bool CheckUserQuota(std::string_view account, std::string* errorText, uint32_t count,
                    bool checkOnly, const SmsDateTime& today);
bool CheckUserQuota(std::string_view account, std::string* errorText, uint32_t count,
                    bool checkOnly);

// Counts `count` messages that were queued, whatever the limits say: a submission checked first
// and has queued them, and another submission of the account may have used up the quota
// meanwhile. Nothing is counted for "localsystem" or with DisableUserQuota.
void RecordUserQuota(std::string_view account, uint32_t count, const SmsDateTime& today);
void RecordUserQuota(std::string_view account, uint32_t count);

}  // namespace msgrelay::accounts
