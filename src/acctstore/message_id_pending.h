// Write-behind for the message-id store: adds wait in memory and reach their day database in
// batches, one transaction per file, written by a flusher thread of the store's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/message_id_files.h"

namespace msgrelay::acctstore {

// A batch is written once this many entries wait...
inline constexpr std::size_t kMessageIdBatch = 256;
// ...or at the latest this long after the oldest of them came.
inline constexpr std::chrono::milliseconds kMessageIdFlushDelay{100};
// After a failed write (disk full, a lock held past the busy timeout) the entries stay and the
// next attempt comes no sooner than this.
inline constexpr std::chrono::milliseconds kMessageIdRetryDelay{1000};
// Beyond this many waiting entries an add writes everything itself before it returns, so a
// database that cannot be written slows the senders instead of filling memory.
inline constexpr std::size_t kMaxPendingMessageIds = 100'000;

class PendingMessageIds {
public:
    explicit PendingMessageIds(MessageIdFiles& files) : files_(files) {}
    ~PendingMessageIds() { Stop(); }
    PendingMessageIds(const PendingMessageIds&) = delete;
    PendingMessageIds& operator=(const PendingMessageIds&) = delete;

    // Queues `entry` for the database `path` and starts the flusher on first use. When the
    // queue is full, after Stop, or when no thread can be started, the add writes synchronously
    // instead; false when that write fails (the entry is then dropped, as a direct insert that
    // fails would be).
    bool Add(std::string path, MessageIdEntry entry);

    // The newest waiting entry of (route without regard to ASCII case, smscId) bound for a file
    // of `dir`: newest by submission time, then by order of adding, as the database orders them.
    bool Find(const std::string& dir, const std::string& route, const std::string& smscId,
              MessageIdEntry& found);

    // Writes everything waiting now, in the caller's thread. False when something stays.
    bool Flush();

    // Stops and joins the flusher, then writes what waits. Later adds write synchronously.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        std::string path;  // the day database it belongs to
        MessageIdEntry entry;
        uint64_t serial = 0;  // identifies a synchronous add's own entry
    };

    void StartFlusher();  // with mutex_ held
    void RunFlusher();
    bool FlushHeld();  // with flushMutex_ held, mutex_ not

    MessageIdFiles& files_;

    // Lock order: flushMutex_, then mutex_; files_ locks inside its calls and is never taken
    // while mutex_ is held, so an add never waits for a database.
    std::mutex flushMutex_;  // one batch write at a time
    std::mutex mutex_;
    std::condition_variable wake_;  // the flusher waits on it (with mutex_)

    std::vector<Pending> queued_;  // guarded by mutex_: added since the last write began
    // Taken by the write in progress, or left by one that failed; always older than queued_.
    // Changed only under both mutexes; the writer holding flushMutex_ reads it without mutex_.
    std::vector<Pending> writing_;
    Clock::time_point queuedSince_;  // guarded by mutex_: when the oldest of queued_ came
    Clock::time_point retryAt_;      // guarded by mutex_: no retry of writing_ before it
    uint64_t lastSerial_ = 0;        // guarded by mutex_
    bool stopping_ = false;          // guarded by mutex_
    std::thread flusher_;            // guarded by mutex_
};

}  // namespace msgrelay::acctstore
