// The account alert: once per account and local day, kept by QUOTA.ERR's last-write date.
#include "accounts/account_alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "accounts/accounts_test_support.h"
#include "platform/files.h"

namespace msgrelay::accounts {
namespace {

class AccountAlertTest : public testing::AccountsTest {
protected:
    std::string Marker() const { return AccountFile("alice", "QUOTA.ERR"); }
    void SetMarkerWritten(std::time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Marker().c_str(), times, 0), 0);
    }
};

TEST_F(AccountAlertTest, OncePerDayAndAgainTheNextDay) {
    const std::time_t now = std::time(nullptr);
    EXPECT_TRUE(RaiseAccountAlert("alice", "first", now));
    EXPECT_FALSE(RaiseAccountAlert("alice", "second", now));
    EXPECT_TRUE(RaiseAccountAlert("bob", "other account", now));
    // A marker written yesterday is stale: the alert goes out again and the marker is renewed.
    SetMarkerWritten(now - 26 * 3600);
    EXPECT_TRUE(RaiseAccountAlert("alice", "next day", now));
    EXPECT_FALSE(RaiseAccountAlert("alice", "next day again", now));
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (std::pair<int, std::string>(platform::kEventWarning, "first")));
    EXPECT_EQ(events[1].second, "other account");
    EXPECT_EQ(events[2].second, "next day");
}

// Many submission threads refused at the same moment: one alert, not one per thread.
TEST_F(AccountAlertTest, ConcurrentRefusalsAlertOnce) {
    constexpr int kRounds = 50;
    constexpr int kThreads = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(Marker());
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                RaiseAccountAlert("alice", "over quota");
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(sink_.Events().size(), static_cast<size_t>(round + 1)) << "round " << round;
    }
}

}  // namespace
}  // namespace msgrelay::accounts
