// Shutdown signals taken by the signal thread. Signal masks and dispositions are process-wide,
// so each case runs in a forked child and reports through its exit status.
#include "platform/shutdown_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "child_process_helpers.h"
#include "platform/auto_reset_event.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::ForkChild;
using msgrelay::testing::WaitChild;

// Exit statuses of the child, one per way it can fail.
enum ChildResult : int {
    kAllTaken = 0,
    kPipeNotIgnored = 10,
    kSignalNotTaken = 11,  // + index of the signal
};

int TakeSignalsInChild() {
    BlockShutdownSignals();
    struct sigaction pipeAction {};
    if (sigaction(SIGPIPE, nullptr, &pipeAction) != 0 || pipeAction.sa_handler != SIG_IGN) {
        return kPipeNotIgnored;
    }
    raise(SIGPIPE);  // ignored: the child lives on

    std::atomic<int> taken{0};
    AutoResetEvent arrived;
    ShutdownSignalThread thread;
    thread.Start([&](int signo) {
        taken = signo;
        arrived.Set();
    });
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        // Sent to the whole process: with the signals blocked everywhere, only the signal
        // thread can take it.
        kill(getpid(), signals[i]);
        if (!arrived.Wait(10000) || taken != signals[i]) {
            return kSignalNotTaken + i;
        }
    }
    thread.Stop();
    return kAllTaken;
}

TEST(ShutdownSignalThread, TakesEachShutdownSignalAndStops) {
    const pid_t child = ForkChild(TakeSignalsInChild);
    ASSERT_GT(child, 0);
    const std::optional<int> status = WaitChild(child);
    ASSERT_TRUE(status.has_value()) << "the child hung";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), kAllTaken);
}

TEST(ShutdownSignalThread, StopsPromptlyWithoutAnySignal) {
    const pid_t child = ForkChild([] {
        BlockShutdownSignals();
        ShutdownSignalThread thread;
        std::atomic<int> calls{0};
        thread.Start([&](int) { ++calls; });
        thread.Stop();
        thread.Start([&](int) { ++calls; });  // restartable after a stop
        return calls.load();
    });  // the destructor stops the second run
    ASSERT_GT(child, 0);
    const std::optional<int> status = WaitChild(child);
    ASSERT_TRUE(status.has_value()) << "Stop did not return";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace msgrelay::platform
