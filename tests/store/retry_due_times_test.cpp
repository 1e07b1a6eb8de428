// The due times a route remembers for files waiting for their retry.
#include "store/retry_due_times.h"

#include <gtest/gtest.h>

#include <ctime>

namespace msgrelay {
namespace {

constexpr std::time_t kNow = 1'700'000'000;

SmsDateTime LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    SmsDateTime d{};
    d.year = local.tm_year + 1900;
    d.month = local.tm_mon + 1;
    d.day = local.tm_mday;
    d.hour = local.tm_hour;
    d.minute = local.tm_min;
    d.second = local.tm_sec;
    return d;
}

TEST(RetryDueTimesTest, AFileIsPassedOverUntilItsTimeComes) {
    RetryDueTimes due;
    due.Remember("a/M1.req", kNow + 30, kNow);
    due.Remember("M2.req", kNow, kNow);  // due already: nothing to remember
    struct Step {
        const char* name;
        std::time_t at;
        bool waiting;
    };
    const Step steps[] = {
        {"a/M1.req", kNow, true},
        {"a/M1.req", kNow + 29, true},
        {"A/M1.REQ", kNow + 1, false},  // names as listed, spelling and all
        {"M2.req", kNow, false},
        {"a/M1.req", kNow + 30, false},  // due: forgotten, read again
        {"a/M1.req", kNow + 1, false},   // and not remembered any more
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.name << " at +" << step.at - kNow);
        EXPECT_EQ(due.Waiting(step.name, step.at), step.waiting);
    }
    EXPECT_EQ(due.Size(), 0u);
}

TEST(RetryDueTimesTest, OtherRetrySettingsForgetEveryTime) {
    RetryDueTimes due;
    RetrySettings settings;
    due.UseSettings(settings);
    due.Remember("M1.req", kNow + 600, kNow);
    settings.retryMaxAttempts = 3;  // not part of the schedule
    due.UseSettings(settings);
    EXPECT_TRUE(due.Waiting("M1.req", kNow));
    settings.retryDelay = 5;  // a shorter wait may make the file due at once
    due.UseSettings(settings);
    EXPECT_FALSE(due.Waiting("M1.req", kNow));
}

TEST(RetryDueTimesTest, TidyingDropsTheTimesThatHaveCome) {
    RetryDueTimes due;
    due.Remember("gone.req", kNow + 10, kNow);  // sent meanwhile by another thread
    due.Remember("later.req", kNow + 1000, kNow);
    due.Tidy(kNow + 20);
    EXPECT_EQ(due.Size(), 1u);
    due.Remember("gone2.req", kNow + 30, kNow + 20);
    due.Tidy(kNow + 40);  // within the interval since the last tidy: left for the next
    EXPECT_EQ(due.Size(), 2u);
    due.Tidy(kNow + 20 + RetryDueTimes::kTidyIntervalSeconds);
    EXPECT_EQ(due.Size(), 1u);
    EXPECT_TRUE(due.Waiting("later.req", kNow + 100));
}

TEST(RetryDueTimesTest, TheDueTimeFollowsTheSchedule) {
    RetrySettings settings;  // defaults: A = 1, then 30 s more per failure
    const SmsDateTime failed = LocalTime(kNow);
    EXPECT_EQ(RetryDueTime(0, failed, settings), 0);
    EXPECT_EQ(RetryDueTime(3, SmsDateTime{}, settings), 0);  // no LastRetryTime: due at once
    EXPECT_EQ(RetryDueTime(1, failed, settings), kNow);
    EXPECT_EQ(RetryDueTime(3, failed, settings), kNow + 60);
    settings.retryDelayMax = 45;
    EXPECT_EQ(RetryDueTime(3, failed, settings), kNow + 45);
}

}  // namespace
}  // namespace msgrelay
