// SIGINT, SIGTERM and SIGHUP start the gateway's shutdown; SIGPIPE is ignored (sends also use
// MSG_NOSIGNAL). No work happens in a signal handler: the three signals are blocked in every
// thread and a dedicated thread takes them with sigtimedwait and calls back from normal context.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace msgrelay::platform {

// Ignores SIGPIPE and blocks SIGINT, SIGTERM and SIGHUP in the calling thread. Call it in main
// before any thread starts, so that every thread inherits the mask.
void BlockShutdownSignals();

class ShutdownSignalThread {
public:
    ShutdownSignalThread() = default;
    ShutdownSignalThread(const ShutdownSignalThread&) = delete;
    ShutdownSignalThread& operator=(const ShutdownSignalThread&) = delete;
    ~ShutdownSignalThread() { Stop(); }

    // Starts the thread; `onSignal` runs on it with the signal number for each signal taken.
    void Start(std::function<void(int)> onSignal);
    // Ends the thread (within about 200 ms) and joins it.
    void Stop();

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace msgrelay::platform
