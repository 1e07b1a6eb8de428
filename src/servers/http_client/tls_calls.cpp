#include "servers/http_client/tls_calls.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace msgrelay::http_client {
namespace {

// Published whole: a reader that loaded the pointer uses a pair that never changes. Installed
// pairs stay in `kept` for the life of the process (start-up installs one; tests a few), so no
// reader is ever left holding a freed one.
std::atomic<const ClientTlsCalls*> installed{nullptr};
std::mutex keptMutex;
std::deque<ClientTlsCalls> kept;  // a deque never moves its elements

}  // namespace

void SetClientTlsCalls(const ClientTlsCalls& calls) {
    if (calls.recv == nullptr || calls.dataPending == nullptr) {
        installed.store(nullptr, std::memory_order_release);
        return;
    }
    std::lock_guard lock(keptMutex);
    installed.store(&kept.emplace_back(calls), std::memory_order_release);
}

const ClientTlsCalls* InstalledTlsCalls() {
    return installed.load(std::memory_order_acquire);
}

}  // namespace msgrelay::http_client
