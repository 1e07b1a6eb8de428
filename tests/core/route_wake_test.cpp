// The wake-up of idle route threads: a notice ends a waiting thread's wait and reaches a thread
// between its pass and its wait, and nothing it leaves behind cuts a later wait short. Waits that
// must be ended by something have a 30 s time-out: the assertions are on why a wait ended (its
// result), never on how fast.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "core/lifecycle.h"
#include "core/route_wake.h"

namespace msgrelay {
namespace {

constexpr unsigned kLong = 30000;
constexpr unsigned kShort = 50;  // a wait expected to run out

// `wake` waits (a new pass, then up to `ms`) on another thread; `once` runs as soon as that
// thread is marked waiting. The wait's result.
IdleWaitEnd WaitOnAThread(RouteWake& wake, unsigned ms, const std::function<void()>& once) {
    IdleWaitEnd end = IdleWaitEnd::kTimedOut;
    std::thread waiter([&] {
        wake.PassBegins();
        end = wake.WaitIdle(-1, ms);
    });
    while (RouteThreadsWaiting() == 0) {
        std::this_thread::yield();
    }
    once();
    waiter.join();
    return end;
}

TEST(RouteWakeTest, ANoticeEndsTheWaitOfAWaitingThreadAndLeavesNothingBehind) {
    RouteWake wake;
    RouteWake other;  // registered, never waiting: untouched by the notice
    ASSERT_TRUE(wake.Usable());
    EXPECT_EQ(WaitOnAThread(wake, kLong, [] { NotifyRouteThreads(); }), IdleWaitEnd::kWoken);
    EXPECT_EQ(RouteThreadsWaiting(), 0u);
    // The notice was taken out of the eventfd: the next wait runs out.
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(-1, kShort), IdleWaitEnd::kTimedOut);
    other.PassBegins();
    EXPECT_EQ(other.WaitIdle(-1, kShort), IdleWaitEnd::kTimedOut);
}

TEST(RouteWakeTest, ANoticeBetweenThePassAndItsWaitEndsTheWaitAtOnce) {
    RouteWake wake;
    wake.PassBegins();
    NotifyRouteThreads();  // the pass may have listed the queue before this message was there
    EXPECT_EQ(wake.WaitIdle(-1, kLong), IdleWaitEnd::kWoken);
}

TEST(RouteWakeTest, NoticesWhileNobodyWaitsDoNotCutTheNextWaitShort) {
    RouteWake wake;
    for (int i = 0; i < 3; ++i) {
        NotifyRouteThreads();  // before the pass began: the pass sees those files itself
    }
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(-1, kShort), IdleWaitEnd::kTimedOut);
    // Nor does a wait that ended on a notice while other notices followed it.
    EXPECT_EQ(WaitOnAThread(wake, kLong,
                            [] {
                                for (int i = 0; i < 3; ++i) {
                                    NotifyRouteThreads();
                                }
                            }),
              IdleWaitEnd::kWoken);
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(-1, kShort), IdleWaitEnd::kTimedOut);
}

TEST(RouteWakeTest, TheSocketEndsTheWaitWhenReadableOrGone) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RouteWake wake;
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(pair[0], kShort), IdleWaitEnd::kTimedOut);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(wake.WaitIdle(pair[0], kLong), IdleWaitEnd::kReadable);
    char byte = 0;
    ASSERT_EQ(read(pair[0], &byte, 1), 1);
    close(pair[1]);  // the peer is gone: the next pass finds the link down
    EXPECT_EQ(wake.WaitIdle(pair[0], kLong), IdleWaitEnd::kReadable);
    close(pair[0]);
}

TEST(RouteWakeTest, AShutdownEndsTheWaitWhetherItComesDuringOrBeforeIt) {
    RouteWake wake;
    EXPECT_EQ(WaitOnAThread(wake, kLong, [] { RequestShutdown(); }), IdleWaitEnd::kWoken);
    // Requested before the pass began: the flag, not the notice, ends the wait.
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(-1, kLong), IdleWaitEnd::kWoken);
    ResetShutdownForTesting();
    wake.PassBegins();
    EXPECT_EQ(wake.WaitIdle(-1, kShort), IdleWaitEnd::kTimedOut);
}

}  // namespace
}  // namespace msgrelay
