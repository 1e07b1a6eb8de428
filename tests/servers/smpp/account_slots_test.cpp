#include "servers/smpp/account_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace msgrelay::smppsrv {
namespace {

TEST(ThroughputSetting, ReadsMessagesSecondsAndConnections) {
    struct Case {
        const char* text;
        uint32_t intervalMs;
        uint32_t connections;
    } const cases[] = {
        {"", 0, 0},
        {"fast", 0, 0},        // not a digit first: no pacing
        {"10", 100, 0},        // 10 per second
        {"1/5", 5000, 0},      // one every 5 s
        {"3/1/2", 333, 2},     // and at most 2 connections
        {"0", 0, 0},           // no messages: no pacing, not a division by zero
        {"0/10", 0, 0},
        {"0/10/3", 0, 3},      // the connection limit still counts
        {"5/", 200, 0},        // a missing seconds field is 1
        {"2/0", 0, 0},         // 0 seconds: no wait between messages
        {"99999999999/1", 0, 0},  // saturates instead of wrapping
    };
    for (const Case& c : cases) {
        const Throughput t = ParseThroughput(c.text);
        EXPECT_EQ(t.intervalMs, c.intervalMs) << c.text;
        EXPECT_EQ(t.connections, c.connections) << c.text;
    }
}

TEST(AccountSlots, TheLimitIsExactUnderConcurrentBinds) {
    AccountSlots slots;
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i) {
        threads.emplace_back([&slots, &granted, i] {
            if (slots.TryAcquire(i % 2 == 0 ? "Alice" : "alice", 4, nullptr)) {
                ++granted;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(granted.load(), 4);  // one account, whatever the case of its name
    EXPECT_EQ(slots.Held("ALICE"), 4u);
    uint32_t held = 0;
    EXPECT_FALSE(slots.TryAcquire("alice", 4, &held));
    EXPECT_EQ(held, 4u);
    slots.Release("alice");
    EXPECT_TRUE(slots.TryAcquire("alice", 4, nullptr));
}

TEST(AccountSlots, ASlotGoesBackWithItsConnection) {
    AccountSlots slots;
    {
        ASSERT_TRUE(slots.TryAcquire("bob", 2, nullptr));
        ConnectionSlot first(&slots, "bob");
        ASSERT_TRUE(slots.TryAcquire("bob", 2, nullptr));
        ConnectionSlot second(&slots, "bob");
        EXPECT_EQ(slots.Held("bob"), 2u);
    }
    EXPECT_EQ(slots.Held("bob"), 0u);
    EXPECT_FALSE(slots.TryAcquire("bob", 0, nullptr));  // a limit of 0 admits nobody
}

TEST(AccountSlots, PacingSpreadsSubmissionsOfAllConnections) {
    AccountSlots slots;
    ASSERT_TRUE(slots.TryAcquire("carol", 4, nullptr));
    EXPECT_EQ(slots.ReserveSubmission("carol", 1000), 0u);  // not paced
    slots.SetProfile("carol", 250, "");
    EXPECT_EQ(slots.ReserveSubmission("carol", 1000), 0u);
    EXPECT_EQ(slots.ReserveSubmission("carol", 1000), 250u);
    EXPECT_EQ(slots.ReserveSubmission("carol", 1100), 400u);
    EXPECT_EQ(slots.ReserveSubmission("carol", 5000), 0u);  // idle time is not saved up
    EXPECT_EQ(slots.ReserveSubmission("nobody", 5000), 0u);
}

}  // namespace
}  // namespace msgrelay::smppsrv
