// The delay queue: messages scheduled for a later minute wait in Q/DELAYQ/<YYYYMMDD>/<hhmm>/,
// either directly or in the route and account subdirectory they would have had in the queue.
// "ThreadProcessDelayQ" moves each due minute's files into the queue: a minute is due from its
// first second on, and every minute of an earlier day at once.
//
// Each file is moved by one rename that never replaces anything (RENAME_NOREPLACE): a crash
// leaves it on one side or the other, never lost, never on both (a move across file systems
// copies and may leave the one file in hand on both). A name already taken in the queue gets a
// fresh unique id. Files still being written carry hidden names and are left for the next pass.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/directories.h"
#include "store/unique_ids.h"

namespace msgrelay {

struct DelayQueueOptions {
    std::string queueDirectory;   // ends in "/"
    std::string messageIdPrefix;  // of the fresh name a colliding file gets
    UniqueIdGenerator* ids = nullptr;
    std::function<SendTime()> now;  // the local minute
    // A file arrived in the queue at `path`.
    std::function<void(const std::string& path)> moved;
};

struct DelayPassResult {
    size_t filesMoved = 0;
    size_t renamed = 0;  // moved under a fresh name: their own was taken
};

// One pass: every due minute moved, its directories removed once empty.
DelayPassResult ProcessDelayQueue(const DelayQueueOptions& options);

// The options of the running gateway: SMSQSIZE and the route threads' wake for every file.
DelayQueueOptions GatewayDelayQueueOptions();

// The thread body: passes until shutdown, at every new minute, once a second, and as soon as
// a delayed file is written.
void ThreadProcessDelayQ();

}  // namespace msgrelay
