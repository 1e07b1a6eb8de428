// Writing the cache back: what a flush pass writes, when it lets go of a file (so another
// gateway on the data volume gets its turn), and the flush thread doing it on its own.
#include "accounts/account_flush.h"

#include <gtest/gtest.h>

#include <thread>

#include "accounts/accounts_test_support.h"
#include "accounts/user_credit.h"
#include "accounts/user_quota.h"
#include "core/lifecycle.h"
#include "platform/files.h"

namespace msgrelay::accounts {
namespace {

using testing::SlotOnDisk;

constexpr SmsDateTime kToday{2024, 6, 15, 12, 0, 0};
const unsigned kSlot = DayOfYear(kToday) - 1;

class AccountFlushTest : public testing::AccountsTest {
protected:
    std::string QuotaFile() const { return AccountFile("alice", "2024.QTA"); }
    void Charge(uint32_t count) { RecordUserQuota("alice", count, kToday); }
};

TEST_F(AccountFlushTest, IdleFileIsReleasedByThePassAfterItsLastWrite) {
    UserCacheReference entry("alice");
    EXPECT_TRUE(CheckUserQuota("alice", nullptr, 1, true, kToday));
    EXPECT_TRUE(platform::IsLockHeld(QuotaFile()));  // held while the cache has it
    FlushUserQuotaFiles();
    EXPECT_FALSE(platform::IsLockHeld(QuotaFile()));  // nothing to write: released

    Charge(3);
    FlushUserQuotaFiles();
    EXPECT_EQ(SlotOnDisk(QuotaFile(), kSlot), 3u);
    EXPECT_TRUE(platform::IsLockHeld(QuotaFile()));  // written: still busy
    FlushUserQuotaFiles();
    EXPECT_FALSE(platform::IsLockHeld(QuotaFile()));
}

// A busy account keeps its file through eight consecutive writing passes; the ninth writes
// and lets go. On a network share ("//" paths) the fourth does.
TEST_F(AccountFlushTest, BusyFileIsReleasedAfterItsWriteLimit) {
    struct Case {
        bool share;
        unsigned writes;
    };
    for (const Case c : {Case{false, 9}, Case{true, 4}}) {
        ResetUserCacheForTesting();
        // "//" followed by an absolute path names the same directory on Linux.
        home_.SetIni(c.share ? "[SMSGW]\r\nUsersDir=/" + home_.Path() + "SHARE\r\n" : "");
        const std::string path = c.share ? home_ / "SHARE/alice/2024.QTA" : QuotaFile();
        UserCacheReference entry("alice");
        for (unsigned pass = 1; pass <= c.writes; ++pass) {
            Charge(1);
            FlushUserQuotaFiles();
            EXPECT_EQ(SlotOnDisk(path, kSlot), pass) << "pass " << pass;
            EXPECT_EQ(platform::IsLockHeld(path), pass < c.writes) << "pass " << pass;
        }
    }
}

TEST_F(AccountFlushTest, CreditFileFollowsTheSameRule) {
    testing::WriteFile(AccountFile("alice", "SMS.CTR"), testing::CreditFileBytes(10000));
    UserCacheReference entry("alice");
    AdjustUserCreditBalance("alice", nullptr, 2500, CreditMode::kDebit);
    EXPECT_EQ(testing::CreditOnDisk(AccountFile("alice", "SMS.CTR")), 10000);  // not yet
    FlushUserCreditFiles();
    EXPECT_EQ(testing::CreditOnDisk(AccountFile("alice", "SMS.CTR")), 7500);
    EXPECT_TRUE(platform::IsLockHeld(AccountFile("alice", "SMS.CTR")));
    FlushUserCreditFiles();
    EXPECT_FALSE(platform::IsLockHeld(AccountFile("alice", "SMS.CTR")));
}

// The flush thread writes a charge and then lets the file go, with nobody calling a flush.
TEST_F(AccountFlushTest, FlushThreadWritesAndReleasesOnItsOwn) {
    UserCacheReference entry("alice");
    std::thread flusher(ThreadFlushCounters);
    Charge(5);
    EXPECT_TRUE(testing::WaitFor([&] { return SlotOnDisk(QuotaFile(), kSlot) == 5; }));
    EXPECT_TRUE(testing::WaitFor([&] { return !platform::IsLockHeld(QuotaFile()); }));
    Charge(2);
    EXPECT_TRUE(testing::WaitFor([&] { return SlotOnDisk(QuotaFile(), kSlot) == 7; }));
    RequestShutdown();
    flusher.join();
    ResetShutdownForTesting();
}

}  // namespace
}  // namespace msgrelay::accounts
