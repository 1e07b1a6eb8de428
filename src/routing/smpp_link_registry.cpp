/*
 * Keeps a mutex-guarded set of open link sockets and a cut flag that is never cleared.
 * CuttableLink adds and removes its own socket, and CutSmscLinks sets the flag and shuts every
 * registered socket down.
 */
#include "routing/smpp_link_registry.h"

#include <sys/socket.h>

#include <mutex>
#include <set>

namespace msgrelay::routing {
namespace {

std::mutex registryMutex;
// A multiset allows one descriptor number to be registered twice; each destructor removes only one
// copy.
std::multiset<int> openLinks;  // guarded by registryMutex
bool cut = false;              // guarded by registryMutex

}  // namespace

CuttableLink::CuttableLink(int socket) : socket_(socket) {
    std::lock_guard lock(registryMutex);
    openLinks.insert(socket_);
    if (cut) {
        shutdown(socket_, SHUT_RDWR);
    }
}

CuttableLink::~CuttableLink() {
    std::lock_guard lock(registryMutex);
    const auto it = openLinks.find(socket_);
    if (it != openLinks.end()) {
        openLinks.erase(it);
    }
}

size_t CutSmscLinks() {
    std::lock_guard lock(registryMutex);
    cut = true;
    for (const int socket : openLinks) {
        shutdown(socket, SHUT_RDWR);
    }
    return openLinks.size();
}

}  // namespace msgrelay::routing
