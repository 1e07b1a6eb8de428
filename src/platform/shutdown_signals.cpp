#include "platform/shutdown_signals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace msgrelay::platform {

namespace {

constexpr long kWaitSliceNs = 200L * 1000 * 1000;  // how often the thread looks at stop_

sigset_t ShutdownSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void BlockShutdownSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    const sigset_t set = ShutdownSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ShutdownSignalThread::Start(std::function<void(int)> onSignal) {
    Stop();
    stop_.store(false);
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
        const sigset_t set = ShutdownSignalSet();
        // sigtimedwait only takes blocked signals; main should have blocked them for everyone.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        while (!stop_.load()) {
            const timespec slice{0, kWaitSliceNs};
            const int signo = sigtimedwait(&set, nullptr, &slice);
            if (signo > 0 && onSignal) {
                onSignal(signo);
            }
        }
    });
}

void ShutdownSignalThread::Stop() {
    stop_.store(true);
    // A callback that stops its own thread cannot join it; the owner's later Stop does.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

}  // namespace msgrelay::platform
