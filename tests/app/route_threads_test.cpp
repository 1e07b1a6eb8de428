/*
 * These tests cover StartRouteThreads, which reads the ModemN routes from the settings and starts
 * one thread per route and thread number, each guarded by a STATS/ROUTE-route-thread.LCK lock
 * file, and returns how many it started. The fixture's body records each thread's "route-thread"
 * id and its argument under a mutex, then holds until shutdown and removes its lock. Because the
 * lock stays held while a thread runs, a later call counts only threads that are not yet running.
 * TearDown requests shutdown and waits, so one test's threads never carry over into the next.
 */
#include "app/route_threads.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "platform/files.h"

namespace msgrelay::app {
namespace {

using testing::GatewayHome;

// Records which route threads started; each holds its lock until shutdown, like the real one.
class RouteThreadsTest : public ::testing::Test {
protected:
    // Each thread adds its id and argument under the mutex, then polls WaitForShutdown in
    // one-second steps.
    RouteThreadBody Body() {
        return [this](RouteThreadStart start) {
            {
                std::lock_guard lock(mutex_);
                started_.insert(std::to_string(start.routeNumber) + "-" +
                                std::to_string(start.threadNumber));
                arguments_.insert(start.argument);
            }
            while (!WaitForShutdown(1000)) {
            }
            // Removing the lock once shutdown is seen is what lets a later StartRouteThreads start
            // this route thread again.
            start.lock.Remove();
        };
    }
    std::set<std::string> Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void TearDown() override {
        RequestShutdown();
        WaitForWorkers(10);
        // Clears the shutdown flag so the threads of the next test do not stop at once.
        ResetShutdownForTesting();
    }

    GatewayState state_;
    std::mutex mutex_;
    std::set<std::string> started_;
    std::set<std::string> arguments_;
};

TEST_F(RouteThreadsTest, StartUpSkipsGapsWhileTheMinuteScanStopsAtTheFirst) {
    GatewayHome home("[SMSGW]\r\nModem1=SMPP - a\r\nModem2=SMPP - b\r\nModem4=SMPP - d\r\n");
    // With false, the scan stops at the missing Modem3, so route 4 is not started and two threads
    // are counted; this call also sets the routing-cache reset request.
    EXPECT_EQ(StartRouteThreads(false, state_, Body()), 2u);
    EXPECT_TRUE(testing::WaitFor([&] { return Started().size() == 2; }));
    EXPECT_EQ(Started(), (std::set<std::string>{"1-1", "2-1"}));
    EXPECT_TRUE(state_.routingCacheResetRequested.load());

    // With true, the scan goes past the gap; routes 1 and 2 still hold their locks, so only 4-1 is
    // counted.
    EXPECT_EQ(StartRouteThreads(true, state_, Body()), 1u);  // only route 4 is new
    EXPECT_TRUE(testing::WaitFor([&] { return Started().size() == 3; }));
    EXPECT_EQ(Started(), (std::set<std::string>{"1-1", "2-1", "4-1"}));
    EXPECT_EQ(StartRouteThreads(true, state_, Body()), 0u);  // all running
    std::lock_guard lock(mutex_);
    // The argument is the lock path, the route number and the thread number, joined by commas.
    EXPECT_EQ(arguments_.count(home / "STATS/ROUTE-4-1.LCK,4,1"), 1u);
}

TEST_F(RouteThreadsTest, ThreadCountIsTheLargerOfTransmittersAndReceivers) {
    GatewayHome home(
        "[SMSGW]\r\nModem1=SMPP - a\r\nModem2=COM2\r\nModem3=SMPP - c\r\n"
        "[SMPP - a]\r\nTransmitterCount=3\r\nReceiverCount=\r\n"
        "[Modem - COM2]\r\nTransmitterCount=x\r\nReceiverCount=2\r\n"
        "[SMPP - c]\r\nTransmitterCount=0\r\nReceiverCount=0\r\n");
    // Route a: 3 against an empty value (1) gives 3; COM2: "x" (1) against 2 gives 2; c: both 0
    // still gives one thread; 3 + 2 + 1 = 6.
    EXPECT_EQ(StartRouteThreads(true, state_, Body()), 6u);
    EXPECT_TRUE(testing::WaitFor([&] { return Started().size() == 6; }));
    EXPECT_EQ(Started(), (std::set<std::string>{"1-1", "1-2", "1-3", "2-1", "2-2", "3-1"}));
    EXPECT_FALSE(state_.routingCacheResetRequested.load());  // not asked for at start-up
}

// A mistyped count must not make a lock file (and a thread) per unit of it.
TEST_F(RouteThreadsTest, ThreadCountIsCappedBeforeAnyLockFileIsMade) {
    GatewayHome home("[SMSGW]\r\nModem1=SMPP - a\r\n[SMPP - a]\r\nTransmitterCount=999999\r\n");
    // 999999 is capped at 64, so only 64 lock files are made in STATS.
    EXPECT_EQ(StartRouteThreads(true, state_, Body()), 64u);
    EXPECT_TRUE(testing::WaitFor([&] { return Started().size() == 64; }));
    EXPECT_EQ(platform::ListDirectory(home / "STATS/", "ROUTE-*.LCK").size(), 64u);
}

TEST_F(RouteThreadsTest, AThreadWhoseLockIsHeldIsNotStartedAgainUntilItEnds) {
    GatewayHome home("[SMSGW]\r\nModem1=SMPP - a\r\n");
    // The test takes lock 1-1 itself, so the start call cannot take it and starts nothing.
    auto held = platform::LockFile::TryAcquire(home / "STATS/ROUTE-1-1.LCK");
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(StartRouteThreads(false, state_, Body()), 0u);
    held.Remove();  // that thread ended
    EXPECT_EQ(StartRouteThreads(false, state_, Body()), 1u);
}

TEST(RouteThreadCountValueTest, EmptyOrNonDigitCountsAsOne) {
    EXPECT_EQ(RouteThreadCountValue(""), 1u);
    EXPECT_EQ(RouteThreadCountValue("x"), 1u);
    // Any leading character that is not a digit, a space included, yields 1; "0" is kept as 0, and
    // anything above 64, even past 64 bits, becomes 64.
    EXPECT_EQ(RouteThreadCountValue(" 3"), 1u);
    EXPECT_EQ(RouteThreadCountValue("3"), 3u);
    EXPECT_EQ(RouteThreadCountValue("0"), 0u);
    EXPECT_EQ(RouteThreadCountValue("999999"), 64u);
    EXPECT_EQ(RouteThreadCountValue("99999999999999999999"), 64u);
}

}  // namespace
}  // namespace msgrelay::app
