/*
 * Pure quota arithmetic over one year of day counters, with no shared state. ApplyAccountLimits
 * picks the limits, DaysOfMonth maps a month to its range of day slots, and JudgeQuota sums the
 * day's and the month's slots and compares each sum, plus the new count, with its limit.
 */
#include "accounts/quota_rules.h"

namespace msgrelay::accounts {
namespace {

// Totals are 64-bit, so a day near the counter's maximum plus a large count cannot wrap into a
// pass; the unlimited value never refuses.
bool Exceeds(uint64_t total, uint32_t count, uint32_t limit) {
    // Reaching the limit exactly passes: a total of 95 plus 10 against a limit of 100 gives 105
    // and is refused, while 95 plus 5 passes.
    return limit != kNoLimit && total + count > limit;
}

}  // namespace

QuotaLimits ApplyAccountLimits(long defaultPerDay, long defaultPerMonth, int accountPerDay,
                               int accountPerMonth) {
    // A default of -1 becomes kNoLimit through the cast.
    QuotaLimits limits{static_cast<uint32_t>(defaultPerDay),
                       static_cast<uint32_t>(defaultPerMonth)};
    if (!BothDefaultsLimit(defaultPerDay, defaultPerMonth)) {
        return limits;
    }
    if (accountPerDay != 0) {
        limits.perDay = static_cast<uint32_t>(accountPerDay);
    }
    if (accountPerMonth != 0) {
        limits.perMonth = static_cast<uint32_t>(accountPerMonth);
    }
    return limits;
}

MonthSpan DaysOfMonth(int year, int month) {
    const unsigned first = DayOfYear(year, month, 1);
    // December ends at the year's last day; every other month ends the day before the next month's
    // first. February of a year divisible by 4 gives 32 to 60.
    const unsigned last = month >= 12 ? DaysInCounterYear(year) : DayOfYear(year, month + 1, 1) - 1;
    return {first, last};
}

uint64_t DayTotal(const CounterBlock& counters, const SmsDateTime& today) {
    // Slot d-1 holds day-of-year d.
    return counters.slots[DayOfYear(today) - 1];
}

uint64_t MonthTotal(const CounterBlock& counters, const SmsDateTime& today) {
    const MonthSpan span = DaysOfMonth(today.year, today.month);
    uint64_t total = 0;
    for (unsigned day = span.first; day <= span.last; ++day) {
        total += counters.slots[day - 1];
    }
    return total;
}

QuotaVerdict JudgeQuota(const CounterBlock& counters, const SmsDateTime& today, uint32_t count,
                        const QuotaLimits& limits) {
    if (Exceeds(DayTotal(counters, today), count, limits.perDay)) {
        return QuotaVerdict::kDayExceeded;
    }
    if (Exceeds(MonthTotal(counters, today), count, limits.perMonth)) {
        return QuotaVerdict::kMonthExceeded;
    }
    return QuotaVerdict::kPass;
}

}  // namespace msgrelay::accounts
