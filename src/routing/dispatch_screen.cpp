#include "routing/dispatch_screen.h"

#include "store/queue_create.h"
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
    LoadSMSMessage(queued.claim.Fd(), &queued.message);
    return true;
}

}  // namespace msgrelay::routing
