// The deferred clean-up of SMSC lock files.
//
// A long message's lock file must outlive its last segment only briefly, but it cannot go at
// once when the last segment leaves: another route may still be looking at a sibling it listed
// a moment ago. Releasing the last segment therefore puts the lock file on this list, and the
// supervision loop sweeps the list on every pass: an entry is looked at again every 15 seconds
// (or at once when forced, at shutdown), and its lock file is deleted when no segment of the
// message is queued any more. Deleting takes the lock file's flock first, so a route that holds
// the lock is never pulled from under, and the segments are looked up again under it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "routing/segment_names.h"

namespace msgrelay {

class LockSweepList {
public:
    using Clock = std::function<uint64_t()>;  // milliseconds, monotonic
    static constexpr uint64_t kSweepDelayMs = 15000;

    // `now` defaults to platform::MonotonicMs.
    explicit LockSweepList(Clock now = {});
    LockSweepList(const LockSweepList&) = delete;
    LockSweepList& operator=(const LockSweepList&) = delete;

    // Puts the lock file of `message` (a segment name in `directory`, ending in "/") on the list,
    // stamped now. A lock file already listed keeps its entry. Thread-safe.
    void Add(const std::string& directory, const SegmentName& message);

    // Looks at every entry older than kSweepDelayMs, or at every entry when `force`d:
    //  - no segment of the message queued: the lock file is deleted and the entry dropped;
    //  - the lock file gone: the entry is dropped;
    //  - otherwise (segments queued, or the lock held right now): stamped now, to be looked at
    //    again later.
    // The file system is read outside the list's lock, so routes releasing segments never wait
    // for a sweep. Thread-safe.
    void Sweep(bool force);

    // The lock files listed, in the order they were added.
    std::vector<std::string> ListedLockFiles() const;

private:
    struct Entry {
        uint64_t stamp = 0;
        std::string directory;
        SegmentName message;
        std::string lockPath;
    };

    // True when the entry is done with (lock file deleted or gone).
    static bool Settle(const Entry& entry);

    mutable std::mutex mutex_;
    const Clock now_;
    std::vector<Entry> entries_;  // guarded by mutex_
};

// The process-wide list that ReleaseSmscLock feeds.
LockSweepList& ProcessLockSweepList();

// Start-up: removes the SMSC lock files an earlier run left in the queue tree when it ended
// without its clean-up (kill -9, a crash): the list above lived only in that process. In the
// queue directory `queueRoot` and each of its subdirectories, a long message's lock file
// ("SAR-...-<number>.LCK") goes when no segment of its message is queued there ("*.REQ") and no
// holder has its flock (the probe takes it, then deletes). The lock files are listed before the
// segments, and a route writes a message's segments before it ever creates its lock file, so a
// lock file of a message whose segments are still arriving is never taken for a leftover.
// Returns how many were removed.
size_t SweepLeftoverLockFiles(const std::string& queueRoot);

// Sweeps the process-wide list; called by the supervision loop on every pass (forced at
// shutdown).
inline void SweepLockFiles(bool force) {
    ProcessLockSweepList().Sweep(force);
}

}  // namespace msgrelay
