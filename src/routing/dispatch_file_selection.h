// The file selection every SMSC link's queue pass shares: which queued files a route sends, in
// which order, and under which claim, retry time and SMSC lock. A link supplies only what it does
// with a file once chosen (the send callback), so all link kinds take the same files under the
// same rules.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "routing/dispatch_context.h"
#include "routing/dispatch_result.h"
#include "routing/queued_name.h"
#include "routing/smsc_lock.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {

// What became of one listed file.
enum class FileResult { kPassed, kSent, kFailed };

// The directories of one queue pass: the queue directory itself ("."), then the cached list of
// its subdirectories.
std::vector<std::string> QueuePassDirectories();

// How a link's pass differs in the selection around its sends.
struct FileSelectionStyle {
    bool routeValidity = false;  // a message without a Validity takes the route's
    bool debugTrace = false;     // DEBUG2 names each file looked at and each route declined
    bool yieldOnSkip = false;    // a skipped file leaves the processor to others (UseSleepApi)
};

// The route's view of the queue during one pass.
struct FileSelection {
    RouteThreadContext& context;
    const std::string& queueDir;
    const RetrySettings& retry;
    FileSelectionStyle style;
    // The lock of the segment a windowed route submitted just before; a successor segment
    // shares it. Null, or not held: every file takes its own.
    const SmscLock* chainLock = nullptr;
};

// The checks that need nothing but the listed name (skip list, known retry time): true when the
// file is passed over without being opened.
bool PassOverByName(const FileSelection& selection, const std::string& relative);

// What the link does with a file chosen for it: claimed, loaded, due, eligible and locked for
// this route. The callback owns the claim and the lock from here and returns the outcome.
using SendSelected =
    std::function<FileResult(const QueuedName& name, QueuedMessage& queued, SmscLock& lock)>;

// Decides whether this route sends the listed file `name` now (`successor`: it is the next
// segment of a message whose previous segment was just sent); if so calls `send`. Passed-over
// files go to the skip list, the route cache or the retry times as the rules say; a message with
// no route at all is refused here (kFailed).
FileResult SelectFile(const FileSelection& selection, const QueuedName& name, bool successor,
                      const SendSelected& send);

// Handles the listed file `name` with `process`, and after a sent segment the next segments of
// its message, out of listing order, until one is not sent or `stopping` says so. Whatever one
// file throws stays with that file (kPassed). Returns the last file's result.
FileResult ProcessWithSuccessors(const std::string& queueDir, QueuedName& name,
                                 const std::function<FileResult(const QueuedName&, bool)>& process,
                                 const std::function<bool()>& stopping);

// One pass over the queue from its start: every listed file of every pass directory, in listing
// order, selected under `selection` and handed to `send` (a sent segment's successors with it),
// until `stopping` says so. The passes of the HTTP, UCP, CIMD and modem links are this; the SMPP
// pass, which resumes where its window left off, walks the listing itself.
void WalkQueueOnce(const FileSelection& selection, const SendSelected& send,
                   const std::function<bool()>& stopping);

}  // namespace msgrelay::routing
