// The receiver threads of the SMPP routes, one per route and instance. The registry maps
// (route, instance) to the thread's control block; a thread that ended by itself (ReceiverCount
// lowered, shutdown) leaves its finished block behind until the next start replaces it.
#include "routing/smpp_receiver.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/lifecycle.h"
#include "routing/route_list.h"
#include "routing/smpp_receive_thread.h"

namespace msgrelay::routing {
namespace {

constexpr unsigned kStopWaitMs = 15000;

// Route ids compare without regard to case: the key is the lower-cased id.
using ReceiverKey = std::pair<std::string, unsigned>;

std::mutex registryMutex;
std::map<ReceiverKey, std::shared_ptr<ReceiverControl>> receivers;  // guarded by registryMutex

ReceiverKey KeyOf(const std::string& routeId, unsigned instance) {
    std::string id(StripModemPrefix(routeId));
    for (char& c : id) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return {id, instance};
}

}  // namespace

void StartSmppReceiverThread(const std::string& routeId, unsigned instance) {
    std::lock_guard lock(registryMutex);
    auto& slot = receivers[KeyOf(routeId, instance)];
    if (slot && !slot->Finished()) {
        return;
    }
    auto control = std::make_shared<ReceiverControl>(routeId, instance);
    const bool started = StartWorkerThread("ThreadProcessSMPPReceive", [control] {
        RunSmppReceiver(*control);
        control->MarkFinished();
    });
    if (started) {
        slot = std::move(control);
    }
}

bool StopSmppReceiverThread(const std::string& routeId, unsigned instance) {
    std::shared_ptr<ReceiverControl> control;
    {
        std::lock_guard lock(registryMutex);
        const auto it = receivers.find(KeyOf(routeId, instance));
        if (it == receivers.end()) {
            return true;
        }
        control = it->second;
    }
    control->RequestStop();
    const bool finished = control->WaitFinished(kStopWaitMs);
    if (finished) {
        std::lock_guard lock(registryMutex);
        const auto it = receivers.find(KeyOf(routeId, instance));
        if (it != receivers.end() && it->second == control) {
            receivers.erase(it);
        }
    }
    return finished;
}

}  // namespace msgrelay::routing
