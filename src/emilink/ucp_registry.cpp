/*
 * Holds one process-wide registry of UCP sessions, keyed by socket descriptor: StartSession
 * creates a session, and FindSession looks one up.
 */
#include "emilink/ucp_registry.h"

#include "textlink/session_registry.h"

namespace msgrelay::emilink {
namespace {

textlink::SessionRegistry<Session> registry;

}  // namespace

std::shared_ptr<Session> StartSession(int fd, const std::string& peer) {
    return registry.Start(fd, peer);
}

std::shared_ptr<Session> FindSession(int fd) {
    return registry.Find(fd);
}

}  // namespace msgrelay::emilink
