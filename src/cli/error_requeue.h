// Sending an error-queue message again, shared by `msgrelay requeue` and the administration's
// queue page: the error-queue copy ("NAME.ERR") becomes the queue file "NAME.req" beside it,
// without its [ErrorDetail] bookkeeping, so the message gets its full retries again. The queue
// file is created whole under a hidden name and renamed into place without replacing anything;
// only then is the copy removed.
#pragma once

#include <string>
#include <vector>

#include "cli/queue_census.h"

namespace msgrelay::cli {

// Every error-queue copy of the census, as paths relative to the queue directory.
std::vector<std::string> AllErrorFiles(const QueueCensus& census);

// The copies `name` stands for: its own path when it has a directory part, else every copy whose
// file name is NAME or NAME.ERR (without regard to case).
std::vector<std::string> MatchErrorFiles(const std::string& name, const QueueCensus& census);

struct RequeueOutcome {
    bool queued = false;   // the queue file is in place
    std::string queuedAs;  // its path relative to the queue directory
    std::string problem;   // why nothing was queued, or what was left behind; "" when none
};

// Requeues the copy `relative` (from MatchErrorFiles) under `queueDirectory` (ending in "/").
RequeueOutcome RequeueErrorFile(const std::string& queueDirectory, const std::string& relative);

// The text without its [ErrorDetail] section and everything after it.
std::string WithoutErrorDetail(const std::string& text);

}  // namespace msgrelay::cli
