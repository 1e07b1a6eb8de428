// The credit gate against the account's SMS.CTR: the balance in both file forms, the three
// modes, the cached and the uncached path, and switching credit checking on and off.
#include "accounts/user_credit.h"

#include <gtest/gtest.h>

#include "accounts/account_flush.h"
#include "accounts/accounts_test_support.h"
#include "accounts/user_cache.h"
#include "platform/files.h"

namespace msgrelay::accounts {
namespace {

using testing::CreditFileBytes;
using testing::CreditOnDisk;
using testing::LegacyCreditFileBytes;

// Balances are written straight into the account's SMS.CTR as raw bytes, so the tests do not
// depend on the gateway's own codec.
class UserCreditTest : public testing::AccountsTest {
protected:
    std::string CreditFile(const std::string& account = "alice") const {
        return AccountFile(account, "SMS.CTR");
    }
    void SetBalance(int64_t milliCredits) {
        testing::WriteFile(CreditFile(), CreditFileBytes(milliCredits));
    }
};

// A parameter of true holds a cache reference on alice, which selects the cached path; false takes
// none, which selects the uncached path.
class UserCreditBothPathsTest : public UserCreditTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            entry_ = UserCacheReference("alice");
        }
    }
    UserCacheReference entry_;
};

TEST_P(UserCreditBothPathsTest, ModesDebitAsTheySay) {
    struct Case {
        int64_t balance;
        int64_t amount;
        CreditMode mode;
        int64_t result;
        int64_t stored;
    };
    // All values are milli-credits. Every mode returns the balance minus the amount, with a
    // negative balance taken as 0 first, so -700 checked against 1000 gives -1000. kDebit stores
    // the result floored at 0. kDebitIfCovered and kCheck leave the file as it was when the amount
    // exceeds the balance.
    const Case cases[] = {
        {3000, 5000, CreditMode::kDebit, -2000, 0},  // the result shows the shortfall
        {3000, 1000, CreditMode::kDebit, 2000, 2000},
        {3000, 5000, CreditMode::kDebitIfCovered, -2000, 3000},
        {3000, 3000, CreditMode::kDebitIfCovered, 0, 0},
        {3000, 5000, CreditMode::kCheck, -2000, 3000},
        {3000, -1500, CreditMode::kDebit, 4500, 4500},  // a negative amount credits
        {-700, 1000, CreditMode::kCheck, -1000, -700},  // a negative balance counts as 0
        {-700, 0, CreditMode::kDebit, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty cache, so no balance cached in the previous case is
        // reused. The held reference is dropped before the reset and taken again for the cached
        // run.
        entry_ = UserCacheReference();
        ResetUserCacheForTesting();
        if (GetParam()) {
            entry_ = UserCacheReference("alice");
        }
        SetBalance(c.balance);
        EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, c.amount, c.mode), c.result)
            << c.balance << " - " << c.amount;
        // A debit can stay in the cache until FlushUserCreditFiles writes it, so the file is
        // checked only after a flush.
        FlushUserCreditFiles();
        EXPECT_EQ(CreditOnDisk(CreditFile()), c.stored) << c.balance << " - " << c.amount;
    }
}

// The older 4-byte file holds whole credits: 7 reads as 7000, and the next debit writes the
// balance back in the 8-byte form.
TEST_P(UserCreditBothPathsTest, LegacyFileIsReadAndRewrittenInTheNewForm) {
    testing::WriteFile(CreditFile(), LegacyCreditFileBytes(7));
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), 7000);
    EXPECT_EQ(testing::FileSize(CreditFile()), 4u);  // reading changes nothing
    // 7000 minus 1500 gives 5500. The flush writes it as 8 bytes, which CreditOnDisk needs,
    // because it rejects any other length.
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 1500, CreditMode::kDebit), 5500);
    FlushUserCreditFiles();
    EXPECT_EQ(CreditOnDisk(CreditFile()), 5500);
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), 5500);
}

INSTANTIATE_TEST_SUITE_P(CachedAndUncached, UserCreditBothPathsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Cached" : "Uncached"; });

// Without SMS.CTR, credit checking is off for the account. Even a large debit returns
// kUncheckedBalance, sets no error and creates no file.
TEST_F(UserCreditTest, WithoutCreditFileAccountIsNeverRefused) {
    UserCacheReference entry("alice");
    std::string error;
    EXPECT_FALSE(UserCreditBalanceEnabled("alice"));
    EXPECT_EQ(AdjustUserCreditBalance("alice", &error, 5000000, CreditMode::kDebit),
              kUncheckedBalance);
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(platform::PathExists(CreditFile()));
}

// The reserved account is exempt in any case of its name: the debit returns kUncheckedBalance and
// the stored 10 stays.
TEST_F(UserCreditTest, LocalSystemIsNeverCharged) {
    testing::WriteFile(CreditFile("localsystem"), CreditFileBytes(10));
    EXPECT_EQ(AdjustUserCreditBalance("LOCALSYSTEM", nullptr, 5000, CreditMode::kDebit),
              kUncheckedBalance);
    EXPECT_EQ(CreditOnDisk(CreditFile("localsystem")), 10);
}

// Only a shortfall with an error buffer is a refusal: it gets the text and raises the account
// alert, once a day.
TEST_F(UserCreditTest, ShortfallTextAndAlert) {
    // A balance of 1000 exactly covers 1000. An amount of 1001 is short by 1 and returns -1.
    // Without an error buffer there is no alert. With one, the text is set and a single warning is
    // sent, even after a second shortfall.
    SetBalance(1000);
    std::string error;
    EXPECT_EQ(AdjustUserCreditBalance("alice", &error, 1000, CreditMode::kCheck), 0);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 1001, CreditMode::kCheck), -1);
    EXPECT_TRUE(sink_.Events().empty());
    EXPECT_EQ(AdjustUserCreditBalance("alice", &error, 1001, CreditMode::kCheck), -1);
    EXPECT_EQ(error, "Account alice:  credit limit exceeded.");
    AdjustUserCreditBalance("alice", &error, 2000, CreditMode::kCheck);
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<int, std::string>(platform::kEventWarning, error)));
}

// Enabling creates a zero balance but keeps an existing one. Disabling deletes the file and the
// cached balance, so checks return kUncheckedBalance until credit is enabled again, starting from
// 0.
TEST_F(UserCreditTest, EnableStartsAtZeroAndDisableForgetsTheBalance) {
    UserCacheReference entry("alice");
    EXPECT_TRUE(EnableUserCreditBalance("alice"));
    EXPECT_TRUE(UserCreditBalanceEnabled("alice"));
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), 0);
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, -5000, CreditMode::kDebit), 5000);
    EXPECT_TRUE(EnableUserCreditBalance("alice"));  // an existing balance stays
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), 5000);

    DisableUserCreditBalance("alice");
    EXPECT_FALSE(UserCreditBalanceEnabled("alice"));
    EXPECT_FALSE(platform::PathExists(CreditFile()));
    FlushUserCreditFiles();  // the cached balance is not written back
    EXPECT_FALSE(platform::PathExists(CreditFile()));
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), kUncheckedBalance);
    EXPECT_TRUE(EnableUserCreditBalance("alice"));
    EXPECT_EQ(AdjustUserCreditBalance("alice", nullptr, 0, CreditMode::kCheck), 0);
}

}  // namespace
}  // namespace msgrelay::accounts
