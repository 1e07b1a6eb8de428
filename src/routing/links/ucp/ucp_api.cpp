#include "routing/links/ucp/ucp_api.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace msgrelay::routing {
namespace {

// Installed tables live as long as the process: a route thread holds a reference for a whole
// connection.
const UcpApi kNothingBound{};
std::mutex installMutex;
std::deque<UcpApi> installedTables;  // guarded by installMutex; elements never move
std::atomic<const UcpApi*> current{&kNothingBound};

}  // namespace

void SetUcpApi(const UcpApi& api) {
    std::lock_guard lock(installMutex);
    installedTables.push_back(api);
    current.store(&installedTables.back(), std::memory_order_release);
}

const UcpApi& GetUcpApi() {
    return *current.load(std::memory_order_acquire);
}

}  // namespace msgrelay::routing
