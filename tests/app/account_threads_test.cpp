// The thread plan runs the accounts' work: the counter flush thread writes what an account was
// charged to its quota file, and the queue-limit thread counts the account's queued files.
#include <gtest/gtest.h>

#include "accounts/user_cache.h"
#include "accounts/user_quota.h"
#include "app/gateway_state.h"
#include "app/thread_plan.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "store/counters_test_support.h"

namespace msgrelay::app {
namespace {

TEST(AccountThreadsTest, PlanFlushesAccountFilesAndCountsAccountQueues) {
    testing::GatewayHome home(
        "[SMSGW]\r\nUserOutboundQueueLimit=5\r\nUserOutboundQueueLimitInterval=1\r\n");
    accounts::ResetUserCacheForTesting();
    testing::WriteFile(QueueDirectory() + "RT_-_hub_-_alice/M1.REQ", "[SMS]\r\n");
    testing::WriteFile(QueueDirectory() + "RT_-_hub_-_alice/M2.REQ", "[SMS]\r\n");
    {
        GatewayState state;
        ASSERT_TRUE(StartEarlyThreads(state));
        StartLateThreads(state);
        accounts::UserCacheReference alice("alice");
        accounts::RecordUserQuota("alice", 3);
        const SmsDateTime today = LocalNow();
        const std::string quotaFile = home / ("USERS/alice/" + std::to_string(today.year) + ".QTA");
        EXPECT_TRUE(testing::WaitFor(
            [&] { return testing::SlotOnDisk(quotaFile, DayOfYear(today) - 1) == 3; }));
        EXPECT_TRUE(testing::WaitFor([&] { return alice.Get()->queuedLastPass.load() == 2; }));
        RequestShutdown();
        WaitForWorkers(100);
    }
    ResetShutdownForTesting();
    accounts::ResetUserCacheForTesting();
}

}  // namespace
}  // namespace msgrelay::app
