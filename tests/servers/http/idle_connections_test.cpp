// Connection threads waiting for the next connection: a socket offered goes to the
// longest-waiting thread, nothing is offered to a thread that gave up, and the list is bounded.
#include "servers/http/idle_connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace msgrelay::http {
namespace {

TEST(IdleConnectionsTest, HandsSocketsToWaitingThreadsInTheirOrder) {
    IdleConnectionList idle;
    EXPECT_FALSE(idle.Offer(7));  // nobody waits
    std::atomic<int> first{-2};
    std::atomic<int> second{-2};
    std::thread a([&] { first = idle.Wait(10000); });
    ASSERT_TRUE(testing::WaitFor([&] { return idle.Waiting() == 1; }));
    std::thread b([&] { second = idle.Wait(10000); });
    ASSERT_TRUE(testing::WaitFor([&] { return idle.Waiting() == 2; }));
    EXPECT_TRUE(idle.Offer(11));
    EXPECT_TRUE(idle.Offer(12));
    a.join();
    b.join();
    EXPECT_EQ(first.load(), 11);
    EXPECT_EQ(second.load(), 12);
    EXPECT_EQ(idle.Waiting(), 0u);
}

TEST(IdleConnectionsTest, AThreadThatTimedOutIsNotOfferedAnything) {
    IdleConnectionList idle;
    EXPECT_EQ(idle.Wait(50), -1);
    EXPECT_EQ(idle.Waiting(), 0u);
    EXPECT_FALSE(idle.Offer(7));
}

TEST(IdleConnectionsTest, AtMost401ThreadsWait) {
    IdleConnectionList idle;
    std::vector<std::thread> waiters;
    std::atomic<int> handed{0};
    for (size_t i = 0; i < IdleConnectionList::kMaxWaiting; ++i) {
        waiters.emplace_back([&] {
            if (idle.Wait(20000) >= 0) {
                ++handed;
            }
        });
    }
    ASSERT_TRUE(testing::WaitFor([&] { return idle.Waiting() == IdleConnectionList::kMaxWaiting; },
                                 std::chrono::seconds(30)));
    EXPECT_EQ(idle.Wait(20000), -1);  // refused at once
    for (size_t i = 0; i < IdleConnectionList::kMaxWaiting; ++i) {
        EXPECT_TRUE(idle.Offer(100 + static_cast<int>(i)));
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(handed.load(), static_cast<int>(IdleConnectionList::kMaxWaiting));
}

}  // namespace
}  // namespace msgrelay::http
