// The gates as a submission path meets them: their order, the charge they compute, and the
// charge made only for what was queued.
#include "accounts/account_gates.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "accounts/account_flush.h"
#include "accounts/accounts_test_support.h"
#include "accounts/user_credit.h"
#include "core/directories.h"
#include "platform/files.h"
#include "store/store_time.h"

namespace msgrelay::accounts {
namespace {

using testing::CreditOnDisk;
using testing::SlotOnDisk;

// The accounting service's answers to a pre-authorisation.
PreAuthorisation Refused(std::string text) {
    PreAuthorisation answer;
    answer.allowed = false;
    answer.errorText = std::move(text);
    return answer;
}
PreAuthorisation Charging(std::vector<std::string> perRecipient) {
    PreAuthorisation answer;
    answer.recipientCharges = std::move(perRecipient);
    return answer;
}

class AccountGatesTest : public testing::AccountsTest {
protected:
    AccountGatesTest()
        : AccountsTest(
              "[SMSGW]\r\nDefaultMsgLimitPerDay=10\r\nDefaultMsgLimitPerMonth=100\r\n"
              "UserOutboundQueueLimit=5\r\n") {
        SetBalance(10000);
    }

    void SetBalance(int64_t milliCredits) {
        ResetUserCacheForTesting();
        testing::WriteFile(AccountFile("alice", "SMS.CTR"), testing::CreditFileBytes(milliCredits));
    }
    std::string QuotaFile() const {
        return AccountFile("alice", std::to_string(LocalNow().year) + ".QTA");
    }
    static unsigned TodaySlot() { return DayOfYear(LocalNow()) - 1; }
    // Both start afresh: no admission may be alive across them.
    void SetToday(uint32_t count) {
        ResetUserCacheForTesting();
        testing::WriteCounterFile(QuotaFile(), {{TodaySlot(), count}});
    }

    // What is on disk once the gateway has flushed.
    uint32_t CountedToday() {
        FlushUserQuotaFiles();
        return SlotOnDisk(QuotaFile(), TodaySlot());
    }
    std::optional<int64_t> Balance() {
        FlushUserCreditFiles();
        return CreditOnDisk(AccountFile("alice", "SMS.CTR"));
    }
};

// Gates run in order and stop at the first refusal: a quota refusal never reaches the
// accounting service; the accounting refusal's text is the submitter's answer.
TEST_F(AccountGatesTest, GatesRunInOrderAndStopAtTheFirstRefusal) {
    int asked = 0;
    const auto deny = [&] {
        ++asked;
        return Refused("Request rejected by accounting callback");
    };
    {
        SetToday(9);
        const AccountAdmission quota = AccountAdmission::Check({"alice", 2, 1, deny});
        EXPECT_EQ(quota.Refusal(), GateRefusal::kQuota);
        EXPECT_EQ(quota.ErrorText(),
                  "Account alice:  message quota exceeded.  Account can send no more than 10 "
                  "messages per day.");
        EXPECT_EQ(asked, 0);
    }
    {
        SetToday(0);
        const AccountAdmission accounting = AccountAdmission::Check({"alice", 2, 1, deny});
        EXPECT_EQ(accounting.Refusal(), GateRefusal::kAccounting);
        EXPECT_EQ(accounting.ErrorText(), "Request rejected by accounting callback");
        EXPECT_EQ(asked, 1);
    }
    {
        SetBalance(2000);
        const AccountAdmission credit = AccountAdmission::Check({"alice", 3, 1, {}});
        EXPECT_EQ(credit.Refusal(), GateRefusal::kCredit);
        EXPECT_EQ(credit.ErrorText(), "Account alice:  credit limit exceeded.");
    }
    {
        SetBalance(10000);
        const AccountAdmission first = AccountAdmission::Check({"alice", 3, 1, {}});
        ASSERT_TRUE(first.Admitted());
        ASSERT_NE(first.Entry(), nullptr);
        first.Entry()->queuedLastPass = 6;  // as the queue-limit thread found it
        const AccountAdmission queue = AccountAdmission::Check({"alice", 3, 1, {}});
        EXPECT_EQ(queue.Refusal(), GateRefusal::kQueueLimit);
        EXPECT_EQ(queue.ErrorText(),
                  "Please try again later.  User outbound message queue is too large.");
    }
}

// segments x the sum over recipients: the accounting service's charge where it gave one, else
// one credit. The check with the whole charge decides.
TEST_F(AccountGatesTest, ChargeSumsRecipientChargesPerSegment) {
    const auto charges = [] { return Charging({"1.5", "", "0.25"}); };
    {
        // Ends before SetBalance empties the cache under it.
        AccountAdmission admission = AccountAdmission::Check({"alice", 4, 2, charges});
        ASSERT_TRUE(admission.Admitted()) << admission.ErrorText();
        EXPECT_EQ(admission.RecipientCharge(0), 1500);
        EXPECT_EQ(admission.RecipientCharge(1), 1000);
        EXPECT_EQ(admission.RecipientCharge(2), 250);
        EXPECT_EQ(admission.RecipientCharge(3), 1000);
        EXPECT_EQ(admission.TotalCharge(), 7500);
    }

    SetBalance(7499);
    EXPECT_EQ(AccountAdmission::Check({"alice", 4, 2, charges}).Refusal(), GateRefusal::kCredit);
    SetBalance(7500);
    EXPECT_TRUE(AccountAdmission::Check({"alice", 4, 2, charges}).Admitted());
}

// Nothing is charged by the check; the charge follows what was queued.
TEST_F(AccountGatesTest, OnlyQueuedMessagesAreCharged) {
    const auto charges = [] { return Charging({"2", "0.5"}); };
    AccountAdmission admission = AccountAdmission::Check({"alice", 3, 2, charges});
    ASSERT_TRUE(admission.Admitted());
    EXPECT_EQ(CountedToday(), 0u);
    EXPECT_EQ(Balance(), 10000);

    // Recipient 0 got both segments, recipient 1 none, recipient 2 one.
    const unsigned queued[] = {2, 0, 1};
    admission.RecordQueued(queued);
    EXPECT_EQ(CountedToday(), 3u);
    EXPECT_EQ(Balance(), 10000 - (2 * 2000 + 1 * 1000));

    AccountAdmission all = AccountAdmission::Check({"alice", 2, 1, {}});
    all.RecordAllQueued();
    EXPECT_EQ(CountedToday(), 5u);
    EXPECT_EQ(Balance(), 3000);
}

TEST_F(AccountGatesTest, RefusedNamelessAndLocalSystemSubmissionsAreNotCharged) {
    SetToday(10);
    AccountAdmission refused = AccountAdmission::Check({"alice", 1, 1, {}});
    ASSERT_FALSE(refused.Admitted());
    refused.RecordAllQueued();
    EXPECT_EQ(CountedToday(), 10u);
    EXPECT_EQ(Balance(), 10000);

    int asked = 0;
    const auto count = [&] {
        ++asked;
        return Refused("no");
    };
    for (const char* account : {"", "LocalSystem"}) {
        AccountAdmission exempt = AccountAdmission::Check({account, 50, 2, count});
        EXPECT_TRUE(exempt.Admitted()) << account;
        EXPECT_EQ(exempt.Entry(), nullptr);
        exempt.RecordAllQueued();
    }
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(platform::PathExists(AccountFile("LocalSystem", "SMS.CTR")));
    EXPECT_EQ(CountedToday(), 10u);
}

}  // namespace
}  // namespace msgrelay::accounts
