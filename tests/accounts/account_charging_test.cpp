// Charges that race: two threads of one gateway, and two gateway processes on one data volume,
// charging the same account at once. Not one message or credit may be lost, with the cache
// (files held between calls, written by the flush thread) and without it (each call holding
// the file for its read and write).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <thread>
#include <vector>

#include "accounts/account_flush.h"
#include "accounts/accounts_test_support.h"
#include "accounts/user_credit.h"
#include "accounts/user_quota.h"
#include "core/lifecycle.h"
#include "platform/child_process_helpers.h"

namespace msgrelay::accounts {
namespace {

using testing::SlotOnDisk;

constexpr SmsDateTime kToday{2024, 2, 29, 12, 0, 0};
const unsigned kSlot = DayOfYear(kToday) - 1;
constexpr int64_t kStartBalance = 100000000;  // 100000 credits

// One charge as a submission makes it after queuing: the message counted, one credit debited.
void ChargeOne() {
    RecordUserQuota("alice", 1, kToday);
    AdjustUserCreditBalance("alice", nullptr, 1000, CreditMode::kDebit);
}

// The flush thread of one gateway, for the length of a scope.
class FlushThread {
public:
    FlushThread() : thread_(ThreadFlushCounters) {}
    ~FlushThread() {
        RequestShutdown();
        thread_.join();
        ResetShutdownForTesting();
    }

private:
    std::thread thread_;
};

class AccountChargingTest : public testing::AccountsTest,
                            public ::testing::WithParamInterface<bool> {
protected:
    AccountChargingTest() {
        testing::WriteFile(AccountFile("alice", "SMS.CTR"),
                           testing::CreditFileBytes(kStartBalance));
    }
    bool Cached() const { return GetParam(); }

    // `threads` threads each making `charges` charges, released together.
    void ChargeFromThreads(int threads, int charges) {
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                UserCacheReference entry;
                if (Cached()) {
                    entry = UserCacheReference("alice");
                }
                while (!go.load()) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < charges; ++i) {
                    ChargeOne();
                }
            });
        }
        go.store(true);
        for (auto& worker : workers) {
            worker.join();
        }
    }

    void ExpectCharged(int messages) {
        // What the gateway writes at shutdown, once its workers have stopped.
        FlushUserQuotaFiles();
        FlushUserCreditFiles();
        EXPECT_EQ(SlotOnDisk(AccountFile("alice", "2024.QTA"), kSlot),
                  static_cast<uint32_t>(messages));
        EXPECT_EQ(testing::CreditOnDisk(AccountFile("alice", "SMS.CTR")),
                  kStartBalance - int64_t{messages} * 1000);
    }
};

TEST_P(AccountChargingTest, TwoThreadsLoseNoCharge) {
    constexpr int kCharges = 2000;
    {
        FlushThread flusher;
        ChargeFromThreads(2, kCharges);
    }
    ExpectCharged(2 * kCharges);
}

// Two gateway processes sharing the data directory. Each holds the account's files while it
// writes them (with the cache, for a few flush passes at a time); the other waits its turn.
TEST_P(AccountChargingTest, TwoProcessesOnOneDataVolumeLoseNoCharge) {
    const int charges = Cached() ? 300 : 1000;
    testing::SignalPipe go[2];
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = testing::ForkChild([&, c] {
            if (!go[c].Receive()) {
                return 2;
            }
            {
                FlushThread flusher;
                ChargeFromThreads(1, charges);
            }
            // The gateway's last flush at shutdown.
            FlushUserQuotaFiles();
            FlushUserCreditFiles();
            return 0;
        });
        ASSERT_GT(children[c], 0);
    }
    go[0].Send('g');
    go[1].Send('g');
    for (const pid_t child : children) {
        const auto status = testing::WaitChild(child, std::chrono::seconds(120));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    ExpectCharged(2 * charges);
}

// Two gateways each holding the file the other waits for: gateway A holds alice's and waits for
// bob's, gateway B holds bob's and waits for alice's. Each waiter holds its entry's lock while
// it waits, so a flush thread that waited for that lock would never reach the file the other
// gateway needs: both charges would give up after the file wait and be lost. The flush passes
// over an entry in use and releases the held files in their turn.
TEST(AccountCrossWaitTest, GatewaysWaitingForEachOthersFilesBothGetThem) {
    testing::GatewayHome home;
    ResetUserCacheForTesting();
    testing::SignalPipe holding[2];
    testing::SignalPipe go[2];
    const auto gateway = [&](int self, const char* first, const char* second) {
        return [&, self, first, second] {
            // The entry of the file to wait for is the newest, so a flush pass meets it first.
            UserCacheReference held(first);
            UserCacheReference waited(second);
            RecordUserQuota(first, 1, kToday);
            holding[self].Send('h');
            if (!go[self].Receive()) {
                return 2;
            }
            {
                FlushThread flusher;
                RecordUserQuota(second, 1, kToday);
            }
            FlushUserQuotaFiles();
            return 0;
        };
    };
    const pid_t a = testing::ForkChild(gateway(0, "alice", "bob"));
    const pid_t b = testing::ForkChild(gateway(1, "bob", "alice"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_TRUE(holding[0].Receive());
    EXPECT_TRUE(holding[1].Receive());
    go[0].Send('g');
    go[1].Send('g');
    for (const pid_t child : {a, b}) {
        const auto status = testing::WaitChild(child, std::chrono::seconds(120));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    EXPECT_EQ(SlotOnDisk(home / "USERS/alice/2024.QTA", kSlot), 2u);
    EXPECT_EQ(SlotOnDisk(home / "USERS/bob/2024.QTA", kSlot), 2u);
}

INSTANTIATE_TEST_SUITE_P(CachedAndUncached, AccountChargingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Cached" : "Uncached"; });

}  // namespace
}  // namespace msgrelay::accounts
