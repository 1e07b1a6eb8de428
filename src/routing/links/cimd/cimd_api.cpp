#include "routing/links/cimd/cimd_api.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace msgrelay::routing {
namespace {

// Installed tables live as long as the process: a route thread holds a reference for a whole
// connection.
const CimdApi kNothingBound{};
std::mutex installMutex;
std::deque<CimdApi> installedTables;  // guarded by installMutex; elements never move
std::atomic<const CimdApi*> current{&kNothingBound};

}  // namespace

void SetCimdApi(const CimdApi& api) {
    std::lock_guard lock(installMutex);
    installedTables.push_back(api);
    current.store(&installedTables.back(), std::memory_order_release);
}

const CimdApi& GetCimdApi() {
    return *current.load(std::memory_order_acquire);
}

}  // namespace msgrelay::routing
