/*
 * Tests log retention: the age in calendar days of a dated activity log, which file names carry a
 * date, how LogRetainDays is read from the gateway INI, and which files CleanOldLogs deletes. A
 * file expires only when the number of days from its date to today exceeds the retain days, so a
 * file dated in the future is never removed. GatewayHome is built from INI text, and test files
 * are placed under it with operator /.
 */
#include "store/log_retention.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::GatewayHome;

constexpr SmsDateTime kTenthOfJanuary{2025, 1, 10, 0, 0, 0};

// Expired means the day count is greater than the retain days. 2 January to 10 January is 8 days,
// more than 7, so that file goes; 3 January is 7 days, so it stays.
TEST(LogAgeTest, CalendarDaysDecide) {
    struct Case {
        SmsDateTime file;
        SmsDateTime today;
        unsigned retain;
        bool expired;
    };
    const Case cases[] = {
        // LogRetainDays 7 on 10 January.
        {{2025, 1, 2}, kTenthOfJanuary, 7, true},
        {{2025, 1, 3}, kTenthOfJanuary, 7, false},
        {{2024, 12, 28}, kTenthOfJanuary, 7, true},
        {{2025, 1, 10}, kTenthOfJanuary, 7, false},
        // Exactly N days old stays, N + 1 goes; across the end of February of a leap year.
        {{2024, 2, 24}, {2024, 3, 2}, 7, false},
        {{2024, 2, 23}, {2024, 3, 2}, 7, true},
        {{2025, 2, 22}, {2025, 3, 2}, 7, true},
        // Two New Years back: as old as the date says (736 days), not one year old.
        {{2023, 1, 5}, kTenthOfJanuary, 400, true},
        {{2022, 12, 31}, {2024, 1, 10}, 90, true},
        {{2024, 1, 20}, kTenthOfJanuary, 356, false},  // 356 days
        {{2024, 1, 19}, kTenthOfJanuary, 356, true},
        // Dated in the future: never deleted.
        {{2030, 1, 1}, {2025, 6, 1}, 90, false},
        {{2025, 1, 11}, kTenthOfJanuary, 0, false},
    };
    // IsLogExpired takes the retain value as given, so a 0 here is not replaced by 90 the way
    // LogRetainDays replaces it.
    for (const auto& c : cases) {
        EXPECT_EQ(IsLogExpired(c.file, c.today, c.retain), c.expired)
            << FormatCompactTime(c.file) << " on " << FormatCompactTime(c.today) << " keeping "
            << c.retain;
    }
    // 5 January 2023 to 5 January 2025 is 365 + 366 days, since 2024 has 29 February; 5 more days
    // to the 10th give 736.
    EXPECT_EQ(DaysBetween({2023, 1, 5}, kTenthOfJanuary), 736);
    EXPECT_EQ(DaysBetween({2100, 2, 28}, {2100, 3, 1}), 1);  // 2100 has no 29 February
}

TEST(LogAgeTest, DatesFromFileNames) {
    struct Case {
        const char* name;
        std::optional<SmsDateTime> expected;
    };
    // A name is SMS, SMSIN, SMSOUT or SMSWEB in any case, a dash, eight digits and .LOG. A month
    // over 12, seven digits, a letter among the digits, a missing dash or another prefix gives
    // nullopt.
    const Case cases[] = {
        {"SMS-20250102.LOG", SmsDateTime{2025, 1, 2}},
        {"SMSIN-20241228.LOG", SmsDateTime{2024, 12, 28}},
        {"SMSOUT-20240229.LOG", SmsDateTime{2024, 2, 29}},
        {"smsweb-20250103.log", SmsDateTime{2025, 1, 3}},
        {"SMSOUT-20250003.LOG", SmsDateTime{2025, 1, 3}},  // month 00 counts as January
        {"SMSOUT-20251303.LOG", std::nullopt},
        {"SMSOUT-2025010.LOG", std::nullopt},
        {"SMSOUT-2025O103.LOG", std::nullopt},
        {"SMSDEBUG.LOG", std::nullopt},
        {"SMSX-20250102.LOG", std::nullopt},
        {"SMS20250102.LOG", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActivityLogFileDate(c.name), c.expected) << c.name;
    }
}

TEST(LogRetainDaysTest, ZeroEmptyAndNegativeMeanNinety) {
    struct Case {
        const char* ini;
        unsigned expected;
    };
    // A missing key and any value that is not a positive integer fall back to 90.
    const Case cases[] = {
        {"[SMSGW]\r\n", 90},
        {"[SMSGW]\r\nLogRetainDays=0\r\n", 90},
        {"[SMSGW]\r\nLogRetainDays=-3\r\n", 90},
        {"[SMSGW]\r\nLogRetainDays=abc\r\n", 90},
        {"[SMSGW]\r\nLogRetainDays=7\r\n", 7},
        {"[SMSGW]\r\nLogRetainDays=400\r\n", 400},
    };
    for (const auto& c : cases) {
        GatewayHome home(c.ini);
        EXPECT_EQ(LogRetainDays(), c.expected) << c.ini;
    }
}

TEST(CleanOldLogsTest, DeletesExpiredLogsOfTheLogDirectoryAndEveryUser) {
    GatewayHome home("[SMSGW]\r\nLogRetainDays=7\r\nUsersDir=users\r\n");
    const auto put = [&](const std::string& name) { testing::WriteFile(home / name, "x\r\n"); };
    // Deleted files come from the home directory itself and from one folder per user under
    // UsersDir. The kept list covers a file still in retention, a future date, undated and unknown
    // names, month 13, a wrong extension, and a dated log one folder deeper under a user.
    const char* expired[] = {"SMSOUT-20250102.LOG", "SMSIN-20241228.LOG", "smsweb-20230110.log",
                             "users/alice/SMS-20250102.LOG", "users/bob/SMS-20241228.LOG"};
    const char* kept[] = {"SMSOUT-20250103.LOG",
                          "SMSWEB-20250110.LOG",
                          "SMSIN-20260101.LOG",
                          "SMSDEBUG.LOG",
                          "SMSOUT-20251302.LOG",
                          "OTHER-20200101.LOG",
                          "SMSOUT-20200101.TXT",
                          "users/alice/SMS-20250103.LOG",
                          "users/alice/deeper/SMS-20200101.LOG"};
    for (const char* name : expired) {
        put(name);
    }
    for (const char* name : kept) {
        put(name);
    }

    // The return value is the number of files deleted.
    EXPECT_EQ(CleanOldLogs(kTenthOfJanuary), std::size(expired));
    for (const char* name : expired) {
        EXPECT_FALSE(Exists(home / name)) << name;
    }
    for (const char* name : kept) {
        EXPECT_TRUE(Exists(home / name)) << name;
    }
}

// UsersLogDir is searched the same way. 1 January is 9 days old and goes, while 5 January is 5
// days old and stays.
TEST(CleanOldLogsTest, UserLogsUnderUsersLogDirAreCleanedToo) {
    GatewayHome home("[SMSGW]\r\nLogRetainDays=7\r\nUsersLogDir=userlogs\r\n");
    testing::WriteFile(home / "userlogs/carol/SMS-20250101.LOG", "x\r\n");
    testing::WriteFile(home / "userlogs/carol/SMS-20250105.LOG", "x\r\n");
    EXPECT_EQ(CleanOldLogs(kTenthOfJanuary), 1u);
    EXPECT_FALSE(Exists(home / "userlogs/carol/SMS-20250101.LOG"));
    EXPECT_TRUE(Exists(home / "userlogs/carol/SMS-20250105.LOG"));
}

}  // namespace
}  // namespace msgrelay
