#include "routing/smpp_api.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace msgrelay::routing {

namespace {

// Installed tables are kept for the life of the process: a route thread may hold a reference
// for a whole connection, and installing happens once at start-up (or per test).
const SmppApi kNothingBound{};
std::mutex installMutex;
std::deque<SmppApi> installedTables;  // guarded by installMutex; elements never move
std::atomic<const SmppApi*> current{&kNothingBound};

}  // namespace

void SetSmppApi(const SmppApi& api) {
    std::lock_guard lock(installMutex);
    installedTables.push_back(api);
    current.store(&installedTables.back(), std::memory_order_release);
}

const SmppApi& GetSmppApi() {
    return *current.load(std::memory_order_acquire);
}

}  // namespace msgrelay::routing
