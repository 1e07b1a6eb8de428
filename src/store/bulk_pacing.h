// How far a bulk thread may write ahead of the route threads: after a run of files it waits
// while the output directory holds at least BulkPacingThreshold (half of MaxQDirEntries) queue
// files.
//
// The wait follows the route threads as they go: an inotify watch on the directory counts the
// queue files deleted or moved away, and the directory is listed again once that count says
// the threshold is passed. A fixed step would leave a fast route idle for the rest of it (a
// route sending 20,000 messages a second empties 10,000 files in half a second). Without
// inotify the directory is listed once a second.
#pragma once

#include <string>

#include "store/bulk_queue.h"

namespace msgrelay {

// Waits while `directory` (ending in "/") holds at least the pacing threshold of *.REQ files,
// logging "Waiting on q directory" once and "Done waiting on q directory" at the end. False
// when the thread must stop.
bool PaceBulkOutput(const std::string& directory, const BulkQueueOptions& options);

}  // namespace msgrelay
