#include "servers/http_client/tls_calls.h"

#include <atomic>

namespace msgrelay::http_client {
namespace {

// Published whole: a reader that loaded the pointer uses a pair that never changes. Installed
// pairs are never freed (start-up installs one; tests a few), so no reader is left holding a
// freed one.
std::atomic<const ClientTlsCalls*> installed{nullptr};

}  // namespace

void SetClientTlsCalls(const ClientTlsCalls& calls) {
    if (calls.recv == nullptr || calls.dataPending == nullptr) {
        installed.store(nullptr, std::memory_order_release);
        return;
    }
    installed.store(new ClientTlsCalls(calls), std::memory_order_release);
}

const ClientTlsCalls* InstalledTlsCalls() {
    return installed.load(std::memory_order_acquire);
}

}  // namespace msgrelay::http_client
