// The notices that wake the bulk and delay threads: none is lost between a pass and its wait,
// and every waiting thread wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "store/staging_wake.h"

namespace msgrelay {
namespace {

// A job written while the pass ran ends the wait that follows at once (a lost notice would
// leave this wait to its full minute and fail).
TEST(StagingWake, ANoticeDuringThePassEndsTheNextWait) {
    WorkSignal signal;
    const uint64_t seen = signal.Seen();
    signal.Notify();
    EXPECT_TRUE(signal.Wait(seen, 60000));
    // The next pass took the notice: its wait is not cut short by it.
    EXPECT_FALSE(signal.Wait(signal.Seen(), 10));
}

TEST(StagingWake, EveryWaitingThreadWakes) {
    WorkSignal signal;
    std::atomic<int> woken{0};
    std::atomic<int> started{0};
    const uint64_t seen = signal.Seen();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            ++started;
            woken += signal.Wait(seen, 60000) ? 1 : 0;
        });
    }
    while (started.load() < 3) {
        std::this_thread::yield();
    }
    signal.Notify();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 3);
}

}  // namespace
}  // namespace msgrelay
