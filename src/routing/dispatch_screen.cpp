#include "routing/dispatch_screen.h"

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "platform/event_sink.h"
#include "store/queue_create.h"
#include "store/queue_file_check.h"
#include "store/settled_files.h"

namespace msgrelay::routing {
bool ClaimForSending(const std::string& path, QueuedMessage& queued) {
    if (IsSettledQueueFile(path)) {
        return false;
    }
    queued.claim = ClaimQueueFile(path);
    if (!queued.claim.Valid()) {
        return false;
    }
    const QueueFileCheck check = LoadQueueFileForSending(queued.claim.Fd(), &queued.message);
    switch (check.state) {
        case QueueFileState::kSendable:
            return true;
        case QueueFileState::kTooLarge:
            RefuseUnsendable(queued, check.reason, false);
            return false;
        case QueueFileState::kUnreadable:
            return false;
    }
    return false;
}

void NoteFileException(const std::string& path, const char* what) {
    const std::string reason = std::string("Exception while handling it: ") + what;
    if (RememberUnprocessable(path, reason, "ThreadProcessModem")) {
        ReportEventAlert(platform::kEventError, path + ": " + reason);
    } else {
        DebugLogF("ThreadProcessModem", "%s: %s", path.c_str(), reason.c_str());
    }
}

}  // namespace msgrelay::routing
