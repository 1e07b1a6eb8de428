// The bulk queue: jobs of one message for many recipients, expanded into ordinary queue files
// at a pace the route threads can follow. Three "ThreadProcessBulkQ" threads share the work.
//
// A job is a directory of the bulk queue (BulkQDir) holding the templates M1.REQ ... M<n>.REQ
// (a queue file without PhoneNumber and SMSCRoute), recipient lists R*.BLK, optionally a flag
// "QDelay-<YYYYMMDDhhmm>.FLG" (do not start before that local minute) and, while its submitter
// still writes it, BUILD.LCK (held = flock busy). A bulk thread claims a job by holding LOCK.LCK
// (flock for as long as it works on it; a prober's LOCK_EX|LOCK_NB fails meanwhile), and writes
// for every list line one file per template into a fresh output directory Q/####<4 hex>/.
//
// Crash safety. Each list being expanded has a progress record beside it ("<list>.POS": the
// output directory, the byte offset of the line in hand and the templates of that line already
// written), updated after every file. A thread that takes the list over after a crash (kill -9)
// goes on from there into the same output directory, where the file in hand, if it was written,
// already exists and is skipped. So a crash loses nothing and duplicates at most that one file
// (only when a route thread had already sent and deleted it). A list is deleted after its last
// line, then its record; a job is deleted once it has no list left and BUILD.LCK is free.
//
// Pacing: after each list, and after every MaxQDirEntries files within one, the thread waits
// while the output directory holds at least half of MaxQDirEntries *.REQ files (at least 2),
// following the route threads' deletions as they happen (bulk_pacing.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/directories.h"
#include "store/unique_ids.h"

namespace msgrelay {

struct BulkQueueOptions {
    std::string bulkDirectory;   // ends in "/"
    std::string queueDirectory;  // ends in "/"
    long maxQDirEntries = 10000;
    UniqueIdGenerator* ids = nullptr;  // names the output directories
    std::function<SendTime()> now;     // the local minute (QDelay flags)
    std::function<bool()> stopping;    // shutdown: leave the job as it is
    // One pacing step: waits up to `ms`, or until `removalFd` (an inotify descriptor on the
    // output directory, or -1) is readable. True when the thread must stop.
    std::function<bool(unsigned ms, int removalFd)> pause;
    // A queue file was written (not called for one that already existed).
    std::function<void(const std::string& path)> written;
};

struct BulkPassResult {
    size_t filesWritten = 0;
    size_t filesAlreadyThere = 0;  // output names found existing (resumed after a crash)
    size_t linesRefused = 0;
    size_t jobsFinished = 0;
};

// One pass over every job of the bulk queue.
BulkPassResult ProcessBulkQueue(const BulkQueueOptions& options);

// The options of the running gateway: its directories and settings, shutdown, SMSQSIZE and the
// route threads' wake for every file written.
BulkQueueOptions GatewayBulkQueueOptions();

// The thread body: passes until shutdown, one a second or as soon as a job is written.
void ThreadProcessBulkQ();

}  // namespace msgrelay
