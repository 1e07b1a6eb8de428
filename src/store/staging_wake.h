// The notices that wake the bulk threads and the delay thread when their work arrives, instead
// of leaving it until their once-a-second pass.
//
// A writer of a bulk job (once its BUILD.LCK is released) calls NotifyBulkQueue; a writer of a
// file into the delay queue calls NotifyDelayQueue. A thread takes Seen() before its pass and
// then Wait(seen, ms): a notice given since Seen() ends the wait at once, so a job written while
// the pass ran is never left for the next second. Every waiting thread wakes (the three bulk
// threads each look for a job; their LOCK.LCK keeps them on different ones). Shutdown: the app
// calls WakeStagingThreads after RequestShutdown, and no wait is longer than the caller's limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace msgrelay {

class WorkSignal {
public:
    uint64_t Seen() const;
    void Notify();
    // Waits until a notice newer than `seen` or `ms` milliseconds. True when noticed.
    bool Wait(uint64_t seen, unsigned ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t notices_ = 0;  // guarded by mutex_
};

WorkSignal& BulkQueueSignal();
WorkSignal& DelayQueueSignal();

inline void NotifyBulkQueue() {
    BulkQueueSignal().Notify();
}
inline void NotifyDelayQueue() {
    DelayQueueSignal().Notify();
}

// Ends every wait at once (shutdown).
void WakeStagingThreads();

}  // namespace msgrelay
