/*
 * Keeps one process-wide map from descriptor to session, guarded by a single mutex, and stamps
 * each entry with the device and inode that fstat reports for the socket. StartSession always
 * creates a session and replaces whatever the descriptor held. FindSession returns the stored
 * session only when the descriptor's current identity still matches, and otherwise creates one the
 * same way. Connection ids come from an atomic counter starting at 1, so each created session gets
 * a new id.
 */
#include "tellink/cimd_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace msgrelay::tellink {
namespace {

// The socket's identity when the session was created; a later fstat with another device or inode
// means the descriptor now names a different file.
struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<Session> session;
};

std::mutex registryMutex;
std::unordered_map<int, Entry> sessions;  // guarded by registryMutex
std::atomic<uint32_t> nextConnectionId{1};

// Gives "" when getpeername fails and "local" for address families other than IPv4 and IPv6.
std::string PeerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "";
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    } else {
        return "local";
    }
    return text;
}

// The caller holds registryMutex. Assigning to sessions[fd] drops the map's reference to an
// earlier session for fd, while callers still holding its shared_ptr keep it alive. An empty peer
// falls back to PeerAddress, which may itself give "".
std::shared_ptr<Session> Create(int fd, const struct stat& status, const std::string& peer) {
    auto session = std::make_shared<Session>(fd, nextConnectionId.fetch_add(1),
                                             peer.empty() ? PeerAddress(fd) : peer);
    sessions[fd] = Entry{status.st_dev, status.st_ino, session};
    return session;
}

}  // namespace

std::shared_ptr<Session> StartSession(int fd, const std::string& peer) {
    struct stat status {};
    // A failing fstat means fd is not open, so nothing is registered.
    if (fd < 0 || fstat(fd, &status) != 0) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex);
    return Create(fd, status, peer);
}

std::shared_ptr<Session> FindSession(int fd) {
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex);
    const auto it = sessions.find(fd);
    // A descriptor that was closed and handed out again for a new socket fails this identity check
    // and gets a fresh session from Create.
    if (it != sessions.end() && it->second.device == status.st_dev &&
        it->second.inode == status.st_ino) {
        return it->second.session;
    }
    return Create(fd, status, "");
}

}  // namespace msgrelay::tellink
