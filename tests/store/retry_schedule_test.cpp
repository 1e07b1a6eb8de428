/*
 * Tests the retry timing rules. LoadRetrySettings and RetryDelaySeconds give the wait before a
 * message's next attempt, while RetryMaxAttempts and IsTooOld bound how long it is retried.
 * IsRetryDue compares a last attempt time against a clock value, and NextReconnectTime spaces out
 * reconnects after connection failures. Each setting is read from the route's own ini section
 * first and then from [SMSGW], with empty values counted as absent. Every check is passed the
 * current time, so results do not depend on the wall clock.
 */
#include "store/retry_schedule.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "core/gateway_home.h"
#include "platform/files.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// Route name that the tests also use as an ini section name.
constexpr const char* kRoute = "SMPP - hub:2775";

class RetryScheduleTest : public ::testing::Test {
protected:
    GatewayHome home_;
};

// Waits after the n-th failure, as the [SMSGW] keys of each row give them. Expected values are
// worked out by hand from the rule: A = RetryDelayAfterAttempts - 1; no wait while n <= A; then
// (n - A) * RetryDelay * RetryDelayMultiplier (RetryDelay for a multiplier 0), capped by a
// non-zero RetryDelayMax.
struct DelayCase {
    const char* name;
    const char* keys;
    std::vector<std::pair<uint32_t, int64_t>> waits;  // failures -> seconds
};

TEST_F(RetryScheduleTest, MessageWaitsFollowTheSettings) {
    // Traced examples: the default rows imply RetryDelay 30 and A = 1, so failure 40 waits (40 -
    // 1) * 30 = 1170. With RetryDelay 10, multiplier 2 and AfterAttempts 3, A = 2 and failure 4
    // waits (4 - 2) * 10 * 2 = 40. With AfterAttempts 1 and a cap of 45, failure 2 would wait 60
    // and is cut to 45.
    const DelayCase cases[] = {
        {"defaults: second attempt at once, then +30 s per attempt",
         "",
         {{1, 0}, {2, 30}, {3, 60}, {4, 90}, {40, 1170}}},
        {"AfterAttempts 1 waits from the first failure",
         "RetryDelayAfterAttempts=1\r\n",
         {{1, 30}, {2, 60}, {3, 90}}},
        {"AfterAttempts 0 behaves as 1", "RetryDelayAfterAttempts=0\r\n", {{1, 30}, {2, 60}}},
        {"multiplier 0 keeps RetryDelay",
         "RetryDelayMultiplier=0\r\n",
         {{1, 0}, {2, 30}, {3, 30}, {50, 30}}},
        {"multiplier 0 from the first failure",
         "RetryDelayMultiplier=0\r\nRetryDelayAfterAttempts=1\r\n",
         {{1, 30}, {9, 30}}},
        {"RetryDelayMax 45 caps the third wait",
         "RetryDelayAfterAttempts=1\r\nRetryDelayMax=45\r\n",
         {{1, 30}, {2, 45}, {3, 45}}},
        {"cap also applies to a constant delay",
         "RetryDelayMultiplier=0\r\nRetryDelay=100\r\nRetryDelayMax=45\r\n",
         {{2, 45}}},
        {"growth and a later start",
         "RetryDelay=10\r\nRetryDelayMultiplier=2\r\nRetryDelayAfterAttempts=3\r\n",
         {{1, 0}, {2, 0}, {3, 20}, {4, 40}}},
        {"huge counts and factors stop at the cap instead of overflowing",
         "RetryDelay=2000000000\r\nRetryDelayMultiplier=2000000000\r\nRetryDelayMax=600\r\n",
         {{4000000000u, 600}}},
        {"negative values count as 0",
         "RetryDelay=-30\r\nRetryDelayAfterAttempts=1\r\n",
         {{1, 0}, {5, 0}}},
        {"empty values take the defaults",
         "RetryDelay=\r\nRetryDelayAfterAttempts=\r\n",
         {{2, 30}}},
    };
    for (const DelayCase& c : cases) {
        // Each row starts from a fresh [SMSGW] section, so keys from earlier rows do not carry
        // over.
        home_.SetIni(std::string("[SMSGW]\r\n") + c.keys);
        // Settings are loaded once per row and reused for every failure count in it.
        const RetrySettings settings = LoadRetrySettings(kRoute);
        for (const auto& [failures, seconds] : c.waits) {
            EXPECT_EQ(RetryDelaySeconds(settings, failures), seconds)
                << c.name << ", after failure " << failures;
        }
    }
}

TEST_F(RetryScheduleTest, RouteSectionComesFirstAndEmptyCountsAsAbsent) {
    home_.SetIni(
        "[SMSGW]\r\nRetryDelay=50\r\nRetryDelayAfterAttempts=1\r\nRetryMaxAttempts=20\r\n"
        "[SMPP - hub:2775]\r\nRetryDelay=100\r\nRetryMaxAttempts=3\r\n"
        "[SMPP - empty:1]\r\nRetryDelay=\r\nRetryMaxAttempts=\r\n");
    // The route's RetryDelay of 100 wins, while RetryDelayAfterAttempts=1, absent from the route
    // section, still comes from [SMSGW], so the first failure already waits the full delay.
    EXPECT_EQ(RetryDelaySeconds(LoadRetrySettings(kRoute), 1), 100);
    EXPECT_EQ(RetryDelaySeconds(LoadRetrySettings("SMPP - empty:1"), 1), 50);
    EXPECT_EQ(RetryDelaySeconds(LoadRetrySettings("SMPP - other:1"), 1), 50);

    EXPECT_EQ(RetryMaxAttempts(kRoute), 3);
    EXPECT_EQ(RetryMaxAttempts("SMPP - empty:1"), 20);
    EXPECT_EQ(RetryMaxAttempts("SMPP - other:1"), 20);
    // With no ini at all, RetryMaxAttempts falls back to 20, the same number the global section
    // gave above.
    home_.SetIni("");
    EXPECT_EQ(RetryMaxAttempts(kRoute), 20);
}

TEST_F(RetryScheduleTest, RetryIsDueExactlyWhenTheWaitHasPassed) {
    // With A = 0, the first failure waits 30 s and the second 60 s, so each row's second-failure
    // check sits 30 s after its due time.
    home_.SetIni("[SMSGW]\r\nRetryDelayAfterAttempts=1\r\n");  // 30 s after the first failure
    // Waits that cross a leap day and a year end, with the due time written as a date.
    const std::pair<SmsDateTime, SmsDateTime> cases[] = {
        {{2024, 2, 28, 23, 59, 50}, {2024, 2, 29, 0, 0, 20}},
        {{2024, 2, 29, 23, 59, 45}, {2024, 3, 1, 0, 0, 15}},
        {{2023, 12, 31, 23, 59, 45}, {2024, 1, 1, 0, 0, 15}},
        {{2024, 6, 15, 12, 0, 0}, {2024, 6, 15, 12, 0, 30}},
    };
    for (const auto& [last, dueAt] : cases) {
        const std::time_t due = ToTimeT(dueAt);
        EXPECT_FALSE(IsRetryDue(1, last, kRoute, due - 1)) << FormatCompactTime(last);
        // The wait ends inclusively: one second before due is not due, and due itself is; for
        // example 23:59:50 on 28 February plus 30 s is 00:00:20 on the leap day.
        EXPECT_TRUE(IsRetryDue(1, last, kRoute, due)) << FormatCompactTime(last);
        // A second failure doubles the wait.
        EXPECT_FALSE(IsRetryDue(2, last, kRoute, due + 29)) << FormatCompactTime(last);
        EXPECT_TRUE(IsRetryDue(2, last, kRoute, due + 30)) << FormatCompactTime(last);
    }
}

TEST_F(RetryScheduleTest, FirstAttemptsAndUnsetTimesAreDueAtOnce) {
    home_.SetIni("[SMSGW]\r\nRetryDelay=3600\r\nRetryDelayAfterAttempts=1\r\n");
    const SmsDateTime last{2024, 6, 15, 12, 0, 0};
    const std::time_t justAfter = ToTimeT(last) + 1;
    // Zero failures, or an unset last time given as a default SmsDateTime, make a retry due at
    // once; one failure must wait the configured 3600 s.
    EXPECT_TRUE(IsRetryDue(0, last, kRoute, justAfter));
    EXPECT_TRUE(IsRetryDue(7, SmsDateTime{}, kRoute, justAfter));
    EXPECT_FALSE(IsRetryDue(1, last, kRoute, justAfter));
}

TEST_F(RetryScheduleTest, TooOldOnceCreationPlusMaxAgeLiesBeforeNow) {
    home_.SetIni("[SMSGW]\r\nRetryMaxAge=1440\r\n[SMPP - hub:2775]\r\nRetryMaxAge=10\r\n");
    const std::string path = home_ / "A.req";
    testing::WriteFile(path, "[SMS]\r\n");
    const auto created = platform::FileCreationTime(path);
    ASSERT_TRUE(created);
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());

    // The route's RetryMaxAge of 10 minutes overrides the global 1440, so the limit is creation
    // plus 600 s; at exactly that time the file is not yet too old.
    const std::time_t limit = *created + 10 * 60;
    EXPECT_FALSE(IsTooOld(fd.Get(), kRoute, limit));
    EXPECT_TRUE(IsTooOld(fd.Get(), kRoute, limit + 1));
    EXPECT_FALSE(IsTooOld(path, kRoute, limit));
    EXPECT_TRUE(IsTooOld(path, kRoute, limit + 1));
    // Another route uses the global age.
    EXPECT_FALSE(IsTooOld(path, "SMPP - other:1", limit + 1));
    EXPECT_TRUE(IsTooOld(path, "SMPP - other:1", *created + 1440 * 60 + 1));

    // The open file is judged even after its name is gone.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The descriptor form still finds the creation time after the unlink, while the path form
    // below no longer can and so reports false.
    EXPECT_TRUE(IsTooOld(fd.Get(), kRoute, limit + 1));
    // Unknown creation times are never too old.
    EXPECT_FALSE(IsTooOld(path, kRoute, limit + 1'000'000));
    EXPECT_FALSE(IsTooOld(-1, kRoute, limit + 1'000'000));
    EXPECT_FALSE(IsTooOldAt(std::nullopt, 0, limit));
}

// Reconnect waits after n consecutive connection failures, from the reconnect rule with the
// floor of one second.
TEST_F(RetryScheduleTest, ReconnectWaitsFollowTheSettings) {
    // Traced examples: with no keys, each failure adds 20 s, so 16 failures would give 320 s and
    // are capped at 300. With InitRetryDelay 10 and AfterAttempts 3, the first two failures wait
    // the 1 s floor and failure 4 waits (4 - 2) * 10 = 20. With a cap of 0 the growth is
    // unbounded, so 100 failures at 10 s give 1000.
    const DelayCase cases[] = {
        {"no InitRetry keys: 20 s per failure up to 300 s",
         "",
         {{1, 20}, {5, 100}, {15, 300}, {16, 300}, {1000, 300}}},
        {"zero failures count as one", "", {{0, 20}}},
        {"InitRetryDelayMax 0 without InitRetryDelay: no cap, never at once",
         "InitRetryDelayMax=0\r\n",
         {{1, 20}, {20, 400}}},
        {"InitRetryDelay 0 and no cap still waits the floor",
         "InitRetryDelay=0\r\nInitRetryDelayMax=0\r\n",
         {{1, 1}, {10, 1}}},
        {"InitRetryDelay grows from the first failure up to the default cap",
         "InitRetryDelay=10\r\n",
         {{1, 10}, {3, 30}, {40, 300}}},
        {"failures within AfterAttempts wait the floor",
         "InitRetryDelay=10\r\nInitRetryDelayAfterAttempts=3\r\n",
         {{1, 1}, {2, 1}, {3, 10}, {4, 20}}},
        {"multiplier 0 keeps InitRetryDelay",
         "InitRetryDelay=10\r\nInitRetryDelayMultiplier=0\r\n",
         {{1, 10}, {7, 10}}},
        {"multiplier 3", "InitRetryDelay=10\r\nInitRetryDelayMultiplier=3\r\n", {{1, 30}, {2, 60}}},
        {"cap 0 with InitRetryDelay: no cap",
         "InitRetryDelay=10\r\nInitRetryDelayMax=0\r\n",
         {{100, 1000}}},
    };
    // A fixed now just before a year end; only the difference from now is compared.
    const std::time_t now = ToTimeT({2024, 12, 31, 23, 59, 0});
    for (const DelayCase& c : cases) {
        home_.SetIni(std::string("[SMSGW]\r\n") + c.keys);
        for (const auto& [failures, seconds] : c.waits) {
            EXPECT_EQ(NextReconnectTime(failures, kRoute, now) - now, seconds)
                << c.name << ", after failure " << failures;
        }
    }
}

TEST_F(RetryScheduleTest, ReconnectKeysOfTheRouteSectionComeFirst) {
    home_.SetIni(
        "[SMSGW]\r\nInitRetryDelay=10\r\n"
        "[SMPP - hub:2775]\r\nInitRetryDelay=\r\nInitRetryDelayMax=60\r\n");
    const std::time_t now = ToTimeT({2024, 6, 15, 12, 0, 0});
    // The empty route value falls back to the global InitRetryDelay, the cap is the route's.
    EXPECT_EQ(NextReconnectTime(9, kRoute, now) - now, 60);
    // The other route has no cap of its own, and 9 * 10 = 90 stays under the 300 s default cap,
    // whereas the route's cap of 60 cuts the same 90 above.
    EXPECT_EQ(NextReconnectTime(9, "SMPP - other:1", now) - now, 90);
}

TEST(IsDelayElapsedTest, ZeroMinutesOrUnsetTimesAreElapsed) {
    const SmsDateTime since{2024, 12, 31, 23, 55, 0};
    const std::time_t at = ToTimeT(since) + 10 * 60;  // crosses into the new year
    struct Case {
        int64_t minutes;
        SmsDateTime since;
        std::time_t now;
        bool elapsed;
    };
    // Zero minutes count as elapsed even when now is an hour before since, an unset since counts
    // as elapsed, and otherwise the delay ends exactly at since plus the minutes.
    const Case cases[] = {
        {0, since, ToTimeT(since) - 3600, true},
        {10, SmsDateTime{}, 0, true},
        {10, since, at - 1, false},
        {10, since, at, true},
        {10, since, at + 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDelayElapsed(c.minutes, c.since, c.now), c.elapsed)
            << c.minutes << " minutes, now " << c.now;
    }
}

}  // namespace
}  // namespace msgrelay
