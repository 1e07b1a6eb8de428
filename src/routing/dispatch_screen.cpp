/*
 * Screens a queue file before a route thread sends it. ClaimForSending first skips names already
 * settled, then claims the file and loads it. The load result decides whether the file is kept for
 * sending, refused to the error queue, or remembered as unprocessable. NoteFileException records
 * an exception met while handling a path. Both functions pass names to RememberUnprocessable under
 * the same "ThreadProcessModem" tag.
 */
#include "routing/dispatch_screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "platform/event_sink.h"
#include "store/queue_create.h"
#include "store/queue_file_check.h"
#include "store/settled_files.h"

namespace msgrelay::routing {
namespace {

// Claim failures that pass: the file is gone or held elsewhere, or the process is briefly short
// of something. Any other failure (no permission, a link, an I/O error) will be there on the
// next pass too.
bool ClaimMayWorkLater(int error) {
    // Returning true here means nothing is recorded, so the file is simply tried again on a later
    // pass.
    return error == ENOENT || error == EWOULDBLOCK || error == EAGAIN || error == ESTALE ||
           error == EINTR || error == EMFILE || error == ENFILE || error == ENOMEM;
}

}  // namespace

bool ClaimForSending(const std::string& path, QueuedMessage& queued) {
    if (IsSettledQueueFile(path)) {
        return false;
    }
    // The claim is stored in `queued`, so on a true return the caller holds it.
    queued.claim = ClaimQueueFile(path);
    if (!queued.claim.Valid()) {
        const int error = queued.claim.Error();
        if (!ClaimMayWorkLater(error)) {
            char reason[160];
            // snprintf truncates the reason to 159 characters.
            std::snprintf(reason, sizeof reason, "Error:  Queue file cannot be opened (error %d, %s)",
                          error, strerror(error));
            RememberUnprocessable(path, reason, "ThreadProcessModem");
        }
        return false;
    }
    const QueueFileCheck check = LoadQueueFileForSending(queued.claim.Fd(), &queued.message);
    switch (check.state) {
        case QueueFileState::kSendable:
            return true;
        case QueueFileState::kUnsendable:
            RefuseUnsendable(queued, check.reason, true);
            return false;
        case QueueFileState::kTooLarge:
            RefuseUnsendable(queued, check.reason, false);
            return false;
        case QueueFileState::kUnreadable:
            // The descriptor is released before the name is remembered, so no claim stays open for
            // a file that later passes will skip.
            queued.claim.Release();
            RememberUnprocessable(path, check.reason, "ThreadProcessModem");
            return false;
    }
    // Reached only when the state holds a value outside the enumerators handled above.
    return false;
}

void NoteFileException(const std::string& path, const char* what) {
    const std::string reason = std::string("Exception while handling it: ") + what;
    // The alert goes out only when RememberUnprocessable returns true; otherwise only a debug line
    // is written.
    if (RememberUnprocessable(path, reason, "ThreadProcessModem")) {
        ReportEventAlert(platform::kEventError, path + ": " + reason);
    } else {
        DebugLogF("ThreadProcessModem", "%s: %s", path.c_str(), reason.c_str());
    }
}

}  // namespace msgrelay::routing
