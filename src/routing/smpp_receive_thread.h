// The body of ThreadProcessSMPPReceive and the control block it shares with whoever started it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

namespace msgrelay::routing {

// One receiver thread's stop flag and end notice. The starter keeps it alive (shared) for as
// long as either side uses it.
class ReceiverControl {
public:
    ReceiverControl(std::string routeId, unsigned instance)
        : routeId_(std::move(routeId)), instance_(instance) {}

    const std::string& RouteId() const { return routeId_; }
    unsigned Instance() const { return instance_; }

    // Asks the thread to stop and wakes it from any wait.
    void RequestStop();
    // True once a stop was asked for or the gateway is shutting down.
    bool Stopping() const;
    // Waits up to `ms`, checking the gateway's shutdown at least once a second. True when the
    // thread should stop.
    bool Sleep(unsigned ms);

    // Called by the thread as its very last step.
    void MarkFinished();
    // Waits up to `ms` for MarkFinished. True when the thread has finished.
    bool WaitFinished(unsigned ms);
    bool Finished() const;

private:
    const std::string routeId_;
    const unsigned instance_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;  // guarded by mutex_
};

// Runs the receiver until it is stopped, the gateway stops or the route's ReceiverCount drops
// below the instance.
void RunSmppReceiver(ReceiverControl& control);

// The route's number of receiver connections, counted as the route thread counts them
// (ParseConnectionCounts: 1 and 1 when both counts are 0 or empty).
unsigned ConfiguredReceiverCount(const std::string& routeId);

}  // namespace msgrelay::routing
