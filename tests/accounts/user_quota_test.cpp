// The quota gate against the account's quota file: limits from the settings and the account
// record, the refusal texts, counting, the cached and the uncached path, and the year's file.
#include "accounts/user_quota.h"

#include <gtest/gtest.h>

#include "accounts/account_flush.h"
#include "accounts/accounts_test_support.h"
#include "accounts/user_cache.h"
#include "platform/files.h"

namespace msgrelay::accounts {
namespace {

using testing::SlotOnDisk;
using testing::WriteCounterFile;

constexpr SmsDateTime kLeapMarchEnd{2024, 3, 31, 12, 0, 0};  // day 91
constexpr unsigned kSlot = 90;                               // its 0-based slot

class UserQuotaTest : public testing::AccountsTest {
protected:
    UserQuotaTest()
        : AccountsTest("[SMSGW]\r\nDefaultMsgLimitPerDay=100\r\nDefaultMsgLimitPerMonth=1000\r\n") {
    }

    std::string QuotaFile(const std::string& account = "alice", int year = 2024) const {
        return AccountFile(account, std::to_string(year) + ".QTA");
    }

    bool Check(uint32_t count, bool checkOnly, std::string* error = nullptr,
               const std::string& account = "alice") {
        return CheckUserQuota(account, error, count, checkOnly, kLeapMarchEnd);
    }
};

// The same limits hold whether the account has a cache entry (files kept open, counters in
// memory) or not (the file opened for the one call).
class UserQuotaBothPathsTest : public UserQuotaTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            entry_ = UserCacheReference("alice");
        }
    }
    UserCacheReference entry_;
};

TEST_P(UserQuotaBothPathsTest, NinetyEightPlusThreeIsRefusedTwoPasses) {
    WriteCounterFile(QuotaFile(), {{kSlot, 98}});
    std::string error;
    EXPECT_FALSE(Check(3, true, &error));
    EXPECT_EQ(error,
              "Account alice:  message quota exceeded.  Account can send no more than 100 "
              "messages per day.");
    EXPECT_TRUE(Check(2, true));
    EXPECT_TRUE(Check(2, false));
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 100u);
    EXPECT_FALSE(Check(1, false));
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 100u);  // a refused count is not recorded
}

TEST_P(UserQuotaBothPathsTest, MonthIncludesTodayAndTheFirstOfTheMonth) {
    // 1 March (day 61) and 31 March (day 91) are March; 29 February (day 60) is not. The day
    // has room for 80 more messages, the month for exactly 50.
    WriteCounterFile(QuotaFile(), {{59, 500}, {60, 930}, {kSlot, 20}});
    std::string error;
    EXPECT_TRUE(Check(50, true));
    EXPECT_FALSE(Check(51, true, &error));
    EXPECT_EQ(error,
              "Account alice:  message quota exceeded.  Account can send no more than 1000 "
              "messages per month.");
}

TEST_P(UserQuotaBothPathsTest, CheckOnlyCountsNothing) {
    EXPECT_TRUE(Check(7, true));
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 0u);
    EXPECT_TRUE(Check(7, false));
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 7u);
    EXPECT_EQ(testing::FileSize(QuotaFile()), 1464u);
}

INSTANTIATE_TEST_SUITE_P(CachedAndUncached, UserQuotaBothPathsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Cached" : "Uncached"; });

TEST_F(UserQuotaTest, AccountLimitReplacesTheDefault) {
    AddAccount("alice", 5, 0);
    WriteCounterFile(QuotaFile(), {{kSlot, 5}});
    std::string error;
    EXPECT_FALSE(Check(1, true, &error));
    EXPECT_EQ(error,
              "Account alice:  message quota exceeded.  Account can send no more than 5 "
              "messages per day.");
    EXPECT_EQ(AccountQuotaLimits("ALICE"), (QuotaLimits{5, 1000}));  // names without case
}

// A cached account reuses its record's limits for a moment; a change of the record is seen once
// that has passed, a change of the defaults at once.
TEST_F(UserQuotaTest, ChangedLimitsAreSeen) {
    UserCacheReference entry("alice");
    AddAccount("alice", 50, 0);
    WriteCounterFile(QuotaFile(), {{kSlot, 20}});
    EXPECT_TRUE(Check(1, true));
    AddAccount("alice", 10, 0);
    EXPECT_TRUE(testing::WaitFor([&] { return !Check(1, true); }));
    home_.SetIni("[SMSGW]\r\nDefaultMsgLimitPerDay=100\r\n");  // the month unlimited
    EXPECT_TRUE(Check(1, true));
}

TEST_F(UserQuotaTest, WithoutBothDefaultsAccountLimitsAreNotConsulted) {
    AddAccount("alice", 1, 1);
    WriteCounterFile(QuotaFile(), {{kSlot, 5000}});
    for (const char* ini :
         {"", "[SMSGW]\r\nDefaultMsgLimitPerDay=0\r\nDefaultMsgLimitPerMonth=0\r\n",
          "[SMSGW]\r\nDefaultMsgLimitPerDay=100000\r\n"}) {
        home_.SetIni(ini);
        EXPECT_TRUE(Check(1000, true)) << ini;
    }
    // The one default that is set still limits.
    home_.SetIni("[SMSGW]\r\nDefaultMsgLimitPerMonth=10\r\n");
    EXPECT_FALSE(Check(1, true));
}

TEST_F(UserQuotaTest, LocalSystemAndDisabledQuotaPassWithoutCounting) {
    EXPECT_TRUE(Check(5000, false, nullptr, "LocalSystem"));
    EXPECT_FALSE(platform::PathExists(QuotaFile("LocalSystem")));
    home_.SetIni(
        "[SMSGW]\r\nDefaultMsgLimitPerDay=1\r\nDefaultMsgLimitPerMonth=1\r\n"
        "DisableUserQuota=Yes\r\n");
    EXPECT_TRUE(Check(5000, false));
    EXPECT_FALSE(platform::PathExists(QuotaFile()));
}

TEST_F(UserQuotaTest, ShortFileReadsAsZerosPastItsEnd) {
    WriteCounterFile(QuotaFile(), {{kSlot, 99}});
    testing::WriteFile(QuotaFile(), testing::ReadFile(QuotaFile())->substr(0, kSlot * 4 + 4));
    EXPECT_TRUE(Check(1, false));
    EXPECT_FALSE(Check(1, false));
    EXPECT_EQ(testing::FileSize(QuotaFile()), 1464u);
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 100u);
}

// Messages already queued are counted whatever the limits: the check passed before they were
// queued, and another submission may have used the quota up meanwhile.
TEST_F(UserQuotaTest, RecordingQueuedMessagesCountsPastTheLimit) {
    UserCacheReference entry("alice");
    WriteCounterFile(QuotaFile(), {{kSlot, 99}});
    RecordUserQuota("alice", 3, kLeapMarchEnd);
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 102u);
    EXPECT_TRUE(sink_.Events().empty());
}

// A cached account crossing into a new year writes the old year's counts to their file and
// counts on in the new year's.
TEST_F(UserQuotaTest, NewYearWritesTheOldYearAndOpensTheNew) {
    UserCacheReference entry("alice");
    EXPECT_TRUE(CheckUserQuota("alice", nullptr, 4, false, {2024, 12, 31, 23, 59, 59}));
    EXPECT_TRUE(CheckUserQuota("alice", nullptr, 2, false, {2025, 1, 1, 0, 0, 1}));
    EXPECT_EQ(SlotOnDisk(QuotaFile("alice", 2024), 365), 4u);  // written at the change
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile("alice", 2025), 0), 2u);
}

// An account directory spelled otherwise is the account's: names compare without case.
TEST_F(UserQuotaTest, ExistingDirectoryIsFoundWhateverItsCase) {
    WriteCounterFile(QuotaFile("Alice"), {{kSlot, 100}});
    EXPECT_FALSE(Check(1, true, nullptr, "ALICE"));
    EXPECT_FALSE(platform::PathExists(home_ / "USERS/ALICE"));
}

// The refusal raises the account alert once a day: a warning with the refusal's text.
TEST_F(UserQuotaTest, RefusalAlertsOncePerDay) {
    WriteCounterFile(QuotaFile(), {{kSlot, 100}});
    std::string error;
    EXPECT_FALSE(Check(1, true, &error));
    EXPECT_FALSE(Check(1, true));
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, platform::kEventWarning);
    EXPECT_EQ(events[0].second, error);
    EXPECT_TRUE(platform::PathExists(AccountFile("alice", "QUOTA.ERR")));
}

}  // namespace
}  // namespace msgrelay::accounts
