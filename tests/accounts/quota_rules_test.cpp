// The quota rules over a year of day counters: which days make today and this month, which
// limits apply, and the verdict on new messages.
#include "accounts/quota_rules.h"

#include <gtest/gtest.h>

namespace msgrelay::accounts {
namespace {

CounterBlock WithDays(std::initializer_list<std::pair<unsigned, uint32_t>> days) {
    CounterBlock block;
    for (const auto& [day, count] : days) {
        block.slots[day - 1] = count;
    }
    return block;
}

// Month spans by the gateway's calendar: one more day from March on in a year divisible by 4,
// with no century rule (2100 counts as a leap year).
TEST(QuotaRulesTest, MonthsSpanTheirDaysOfTheYear) {
    struct Case {
        int year, month;
        unsigned first, last;
    };
    const Case cases[] = {
        {2023, 1, 1, 31},  {2023, 2, 32, 59},    {2024, 2, 32, 60},    {2023, 3, 60, 90},
        {2024, 3, 61, 91}, {2023, 12, 335, 365}, {2024, 12, 336, 366}, {2100, 3, 61, 91},
    };
    for (const Case& c : cases) {
        const MonthSpan span = DaysOfMonth(c.year, c.month);
        EXPECT_EQ(span.first, c.first) << c.year << "-" << c.month;
        EXPECT_EQ(span.last, c.last) << c.year << "-" << c.month;
    }
}

// The leap day and the day after it: 29 February 2024 is day 60 and belongs to February;
// 1 March is day 61 in 2024 but day 60 in 2023; 31 March 2024 is day 91 and counts in March.
TEST(QuotaRulesTest, LeapDayAndDayOfYearRule) {
    const CounterBlock counters = WithDays({{59, 1}, {60, 10}, {61, 100}, {91, 1000}, {92, 5000}});
    struct Case {
        SmsDateTime today;
        uint64_t day;
        uint64_t month;
    };
    const Case cases[] = {
        {{2024, 2, 29}, 10, 11},    // 28 Feb (59) and 29 Feb (60)
        {{2024, 3, 1}, 100, 1100},  // 1 Mar (61) .. 31 Mar (91); 92 is April
        {{2024, 3, 31}, 1000, 1100},
        {{2023, 3, 1}, 10, 110},  // 1 Mar is day 60; March runs to day 90
        {{2023, 2, 28}, 1, 1},    // February ends at day 59
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayTotal(counters, c.today), c.day) << c.today.year << "-" << c.today.month;
        EXPECT_EQ(MonthTotal(counters, c.today), c.month) << c.today.year << "-" << c.today.month;
    }
}

TEST(QuotaRulesTest, VerdictOnNewMessages) {
    const SmsDateTime today{2024, 3, 31};
    const QuotaLimits limits{100, 1000};
    struct Case {
        CounterBlock counters;
        uint32_t count;
        QuotaVerdict verdict;
    };
    const Case cases[] = {
        {WithDays({{91, 98}}), 3, QuotaVerdict::kDayExceeded},  // 98 + 3 > 100
        {WithDays({{91, 98}}), 2, QuotaVerdict::kPass},         // exactly at the limit
        {WithDays({{61, 950}}), 50, QuotaVerdict::kPass},
        {WithDays({{61, 950}}), 51, QuotaVerdict::kMonthExceeded},
        // The day is judged first.
        {WithDays({{61, 999}, {91, 100}}), 1, QuotaVerdict::kDayExceeded},
        // 31 March itself counts in March's total; 29 February does not.
        {WithDays({{60, 500}, {61, 950}, {91, 49}}), 1, QuotaVerdict::kPass},
        {WithDays({{60, 500}, {61, 950}, {91, 49}}), 2, QuotaVerdict::kMonthExceeded},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeQuota(c.counters, today, c.count, limits), c.verdict) << c.count;
    }
}

// The unlimited value never refuses, even where 32-bit sums would wrap; a real limit is not
// fooled by a wrap either.
TEST(QuotaRulesTest, NoWrapAroundAtTheTopOfTheCounters) {
    const SmsDateTime today{2024, 1, 10};
    const CounterBlock full = WithDays({{10, 0xFFFFFFF0u}});
    EXPECT_EQ(JudgeQuota(full, today, 0x20, QuotaLimits{}), QuotaVerdict::kPass);
    EXPECT_EQ(JudgeQuota(full, today, 0x20, QuotaLimits{0xFFFFFFFEu, kNoLimit}),
              QuotaVerdict::kDayExceeded);
}

// Account limits replace the defaults only when both defaults are limits.
TEST(QuotaRulesTest, AccountLimitsCountOnlyWithBothDefaults) {
    struct Case {
        long defaultDay, defaultMonth;
        int accountDay, accountMonth;
        QuotaLimits expected;
    };
    const Case cases[] = {
        {-1, -1, 1, 1, {kNoLimit, kNoLimit}}, {100, -1, 5, 5, {100, kNoLimit}},
        {-1, 1000, 5, 5, {kNoLimit, 1000}},   {100, 1000, 5, 0, {5, 1000}},
        {100, 1000, 0, 20, {100, 20}},        {100, 1000, 0, 0, {100, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyAccountLimits(c.defaultDay, c.defaultMonth, c.accountDay, c.accountMonth),
                  c.expected)
            << c.defaultDay << "/" << c.defaultMonth << " " << c.accountDay << "/"
            << c.accountMonth;
    }
}

}  // namespace
}  // namespace msgrelay::accounts
