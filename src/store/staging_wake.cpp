/*
 * Puts the wake-up notices into effect: Notify increments a counter under the mutex and wakes
 * every waiter, and Wait returns as soon as the counter differs from the value the caller got from
 * Seen().
 */
#include "store/staging_wake.h"

#include <chrono>

namespace msgrelay {

uint64_t WorkSignal::Seen() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

void WorkSignal::Notify() {
    {
        std::lock_guard lock(mutex_);
        ++notices_;
    }
    // The notify comes after the lock is released, so woken threads do not find the mutex still
    // held.
    changed_.notify_all();
}

bool WorkSignal::Wait(uint64_t seen, unsigned ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return notices_ != seen; });
}

WorkSignal& BulkQueueSignal() {
    static WorkSignal* signal = new WorkSignal;  // used until the process ends
    return *signal;
}

WorkSignal& DelayQueueSignal() {
    static WorkSignal* signal = new WorkSignal;
    return *signal;
}

void WakeStagingThreads() {
    NotifyBulkQueue();
    NotifyDelayQueue();
}

}  // namespace msgrelay
