// Thread numbers, the counted allocator, the waits and the worker-thread lifecycle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/gw_alloc.h"
#include "core/lifecycle.h"
#include "core/thread_numbers.h"
#include "core/wait.h"
#include "platform/clock.h"

namespace msgrelay {
namespace {

TEST(ThreadNumbersTest, NumbersAreTheFirstFreeEntries) {
    unsigned first = 0;
    unsigned second = 0;
    std::thread([&] {
        first = AssignThreadNumber("first");
        EXPECT_EQ(CurrentThreadNumber(), first);
        std::thread([&] {
            second = AssignThreadNumber("second");
            EXPECT_EQ(CurrentThreadNumber(), second);
            EXPECT_EQ(ReleaseThreadNumber(), second);
            EXPECT_EQ(CurrentThreadNumber(), 0u);
        }).join();
        char name[100];
        EXPECT_EQ(ThreadNumberForCrashReport(name, sizeof name), first);
        EXPECT_STREQ(name, "first");
        EXPECT_EQ(ReleaseThreadNumber(), first);
    }).join();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    // A thread that never registered is number 0 and releases nothing.
    std::thread([] {
        EXPECT_EQ(CurrentThreadNumber(), 0u);
        EXPECT_EQ(ReleaseThreadNumber(), 0u);
    }).join();
}

TEST(ThreadNumbersTest, NamesAreCutAndTheTableHasAnEnd) {
    std::thread([] {
        // One thread may take many entries: enough to fill the table without 4096 threads.
        const std::string longName(150, 'n');
        unsigned taken = 0;
        while (AssignThreadNumber(longName) != 0) {
            ++taken;
        }
        EXPECT_LE(taken, kThreadTableSize);
        EXPECT_EQ(AssignThreadNumber("one too many"), 0u);
        char name[200];
        ThreadNumberForCrashReport(name, sizeof name);
        EXPECT_EQ(std::strlen(name), 99u);
        for (unsigned i = 0; i < taken; ++i) {
            EXPECT_NE(ReleaseThreadNumber(), 0u);
        }
        EXPECT_EQ(ReleaseThreadNumber(), 0u);
    }).join();
}

TEST(GWAllocTest, BlocksAreZeroedWithSpareBytesAndCounted) {
    const unsigned before = GWBlockCount();
    auto* block = static_cast<unsigned char*>(GWmalloc(10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GWBlockCount(), before + 1);
    for (size_t i = 0; i < 10 + kGWSpareBytes; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    std::memset(block, 0xAB, 10 + kGWSpareBytes);
    block = static_cast<unsigned char*>(GWrealloc(block, 1000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xAB);
    EXPECT_EQ(block[10 + kGWSpareBytes - 1], 0xAB);
    for (size_t i = 10 + kGWSpareBytes; i < 1000 + kGWSpareBytes; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(GWBlockCount(), before + 1);
    EXPECT_TRUE(GWfree(block));
    EXPECT_EQ(GWBlockCount(), before);
    EXPECT_FALSE(GWfree(nullptr));
    EXPECT_EQ(GWBlockCount(), before);
}

TEST(WaitTest, IntervalElapsedKeepsItsRhythm) {
    uint32_t last = 0;
    EXPECT_TRUE(IntervalElapsed(0, last));
    const uint32_t stored = last;
    EXPECT_FALSE(IntervalElapsed(60000, last));
    EXPECT_EQ(last, stored);
    last = platform::TickCount() - 5000;  // long ago
    EXPECT_TRUE(IntervalElapsed(1000, last));
    EXPECT_LE(platform::TickCount() - last, 1000u);
    // Differences are taken modulo 2^32: a tick that wrapped still counts forward.
    last = platform::TickCount() + 0xFFFFF000u;  // 4096 ms before now, across the wrap
    EXPECT_TRUE(IntervalElapsed(1000, last));
}

TEST(WaitTest, SleepUntilElapsedEndsEarlyAtShutdown) {
    const uint32_t start = platform::TickCount();
    EXPECT_GE(SleepUntilElapsed(30, start) - start, 30u);

    RequestShutdown();
    const uint32_t before = platform::TickCount();
    SleepUntilElapsed(60000, before);
    EXPECT_LT(platform::TickCount() - before, 60000u);
    ResetShutdownForTesting();
}

TEST(LifecycleTest, WorkersAreCountedFromTheirStartUntilTheirBodyEnds) {
    std::atomic<bool> release{false};
    std::atomic<unsigned> seenNumber{0};
    const unsigned before = ActiveThreadCount();
    ASSERT_TRUE(StartWorkerThread("ThreadProcessBulkQ", [&] {
        seenNumber = CurrentThreadNumber();
        while (!release.load()) {
            WaitForShutdown(5);
        }
    }));
    // Counted at once, even before the thread has run a line.
    EXPECT_EQ(ActiveThreadCount(), before + 1);
    release = true;
    WaitForWorkers(10);
    EXPECT_EQ(ActiveThreadCount(), before);
    EXPECT_NE(seenNumber.load(), 0u);
}

// A worker whose body throws ends alone: the process goes on, the worker is no longer counted
// and its thread number is free again.
TEST(LifecycleTest, AnExceptionEndsOnlyItsOwnWorker) {
    const unsigned before = ActiveThreadCount();
    ASSERT_TRUE(StartWorkerThread("ThreadProcessModem", [] { throw std::bad_alloc(); }));
    ASSERT_TRUE(StartWorkerThread("ThreadProcessModem", [] { throw 42; }));
    WaitForWorkers(10);
    EXPECT_EQ(ActiveThreadCount(), before);
    std::atomic<unsigned> number{0};
    ASSERT_TRUE(StartWorkerThread("after", [&] { number = CurrentThreadNumber(); }));
    WaitForWorkers(10);
    EXPECT_NE(number.load(), 0u);
}

TEST(LifecycleTest, ShutdownWakesEveryWaiter) {
    // One byte per waiter: the bits of a std::vector<bool> share a word the waiters would race on.
    std::vector<char> woke(3, 0);
    for (int i = 0; i < 3; ++i) {
        StartWorkerThread("waiter", [&woke, i] { woke[i] = WaitForShutdown(600000) ? 1 : 0; });
    }
    RequestShutdown();
    unsigned steps = 0;
    WaitForWorkers(10, [&](unsigned) { ++steps; });
    ResetShutdownForTesting();
    EXPECT_EQ(woke, std::vector<char>(3, 1));
    EXPECT_EQ(ActiveThreadCount(), 0u);
}

}  // namespace
}  // namespace msgrelay
