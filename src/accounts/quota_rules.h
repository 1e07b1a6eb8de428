// The quota rules over one year of day counters, as pure functions: the day's and the month's
// totals, the limits that apply to an account, and the verdict for a number of new messages.
//
// The counters are the statistics counters' day-counter block (store/counter_block.h): slot
// d-1 holds day-of-year d, and from March on a year divisible by 4 has one more day (there is
// no century rule, so in such a year 1 March is day 61 and 31 March day 91).
#pragma once

#include <cstdint>

#include "store/counter_block.h"
#include "store/store_time.h"

namespace msgrelay::accounts {

// A limit that never refuses. Settings hold "no limit" as -1, which is this value unsigned.
inline constexpr uint32_t kNoLimit = 0xFFFFFFFF;

struct QuotaLimits {
    uint32_t perDay = kNoLimit;
    uint32_t perMonth = kNoLimit;

    bool operator==(const QuotaLimits&) const = default;
};

// The limits for an account: the defaults (as the settings record holds them, -1 for none),
// each replaced by the account's own value when that is non-zero. The account's values count
// only when both defaults are limits: with either default unlimited they are never consulted.
QuotaLimits ApplyAccountLimits(long defaultPerDay, long defaultPerMonth, int accountPerDay,
                               int accountPerMonth);
inline bool BothDefaultsLimit(long defaultPerDay, long defaultPerMonth) {
    return static_cast<uint32_t>(defaultPerDay) != kNoLimit &&
           static_cast<uint32_t>(defaultPerMonth) != kNoLimit;
}

// First and last day-of-year of the month of `date`.
struct MonthSpan {
    unsigned first;
    unsigned last;
};
MonthSpan DaysOfMonth(int year, int month);

// Today's total and the total of every day of today's month.
uint64_t DayTotal(const CounterBlock& counters, const SmsDateTime& today);
uint64_t MonthTotal(const CounterBlock& counters, const SmsDateTime& today);

enum class QuotaVerdict { kPass, kDayExceeded, kMonthExceeded };

// Whether `count` more messages today stay within the limits. The day is judged first.
QuotaVerdict JudgeQuota(const CounterBlock& counters, const SmsDateTime& today, uint32_t count,
                        const QuotaLimits& limits);

}  // namespace msgrelay::accounts
