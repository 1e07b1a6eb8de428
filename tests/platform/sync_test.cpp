// Small building blocks: the auto-reset event, the sleeping clock and descriptor ownership.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/auto_reset_event.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace msgrelay::platform {
namespace {

TEST(AutoResetEvent, RemembersOneSetUntilAWaitConsumesIt) {
    AutoResetEvent event;
    // Wait(0) only polls: it returns at once whether or not the event is set.
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    // Set is a flag, not a counter: two Sets are consumed by one Wait.
    event.Set();  // not counted: one wait consumes it
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));  // times out
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
    AutoResetEvent event;
    std::atomic<bool> woke{false};
    // Set may come before or after the waiter starts waiting; either way it is remembered, and
    // 60000 ms is only a bound on the wait.
    std::thread waiter([&] { woke = event.Wait(60000); });
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(event.Wait(0));
}

void NoteSignal(int) {}

TEST(SleepMs, SleepsTheWholeTimeThroughSignals) {
    struct sigaction action {};
    struct sigaction saved {};
    // Without SA_RESTART the signal makes nanosleep return EINTR, so SleepMs has to resume for the
    // time that remains.
    action.sa_handler = NoteSignal;  // no SA_RESTART: nanosleep returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    std::atomic<bool> sleeping{false};
    std::atomic<bool> done{false};
    uint64_t slept = 0;
    std::thread sleeper([&] {
        sleeping = true;
        const uint64_t start = MonotonicMs();
        SleepMs(300);
        slept = MonotonicMs() - start;
        done = true;
    });
    // The spin lasts until the thread has started, so the signals fall during its sleep.
    while (!sleeping) {
        std::this_thread::yield();
    }
    // Up to 20 signals, 5 ms apart, take about 100 ms, well within the 300 ms sleep.
    for (int i = 0; i < 20 && !done; ++i) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        SleepMs(5);
    }
    sleeper.join();
    // The previous SIGUSR1 disposition is restored so other tests see it unchanged.
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_GE(slept, 300u);  // interrupted sleeps resumed, never cut short
}

TEST(UniqueFd, ClosesOnResetAndDestructionAndMovesOwnership) {
    const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.Valid());
        EXPECT_EQ(b.Get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.Get(), raw);
        // The descriptor is still open after two moves: moving transfers ownership without
        // closing.
        EXPECT_NE(fcntl(raw, F_GETFD), -1);
    }
    // F_GETFD returns -1 for a descriptor that is no longer open.
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);  // closed by the destructor

    UniqueFd d(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = d.Release();
    EXPECT_FALSE(d.Valid());
    EXPECT_NE(fcntl(released, F_GETFD), -1);  // released, not closed
    // Reset(released) takes ownership back, and the plain Reset() that follows closes the
    // descriptor.
    d.Reset(released);
    d.Reset();
    EXPECT_EQ(fcntl(released, F_GETFD), -1);
}

}  // namespace
}  // namespace msgrelay::platform
