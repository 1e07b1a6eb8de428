// The sessions of a protocol library, one per connected socket. A session is found by the
// socket's descriptor and checked against the socket's identity (device and inode), so a
// descriptor the gateway closed and the system handed out again never inherits the old
// connection's numbering, window or half-read frame.
//
// `Session` is the library's session, made as Session(fd, connection id, peer address).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace msgrelay::textlink {

// The numeric address of the socket's peer; "local" for a socket that is not IP, "" when it has
// no peer.
std::string PeerAddress(int fd);

template <typename Session>
class SessionRegistry {
public:
    // A fresh session for `fd`, replacing any earlier one; nullptr when fd is no open
    // descriptor. `peer` names it in the log ("" takes the peer's address).
    std::shared_ptr<Session> Start(int fd, const std::string& peer) {
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        return Create(fd, status, peer);
    }

    // The session of `fd`: the current one, or a fresh one for a socket the library has not
    // seen (a connection the gateway accepted). nullptr when fd is no open descriptor.
    std::shared_ptr<Session> Find(int fd) {
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(fd);
        if (it != sessions_.end() && it->second.device == status.st_dev &&
            it->second.inode == status.st_ino) {
            return it->second.session;
        }
        return Create(fd, status, "");
    }

private:
    struct Entry {
        dev_t device = 0;
        ino_t inode = 0;
        std::shared_ptr<Session> session;
    };

    std::shared_ptr<Session> Create(int fd, const struct stat& status, const std::string& peer) {
        auto session = std::make_shared<Session>(fd, nextConnectionId_.fetch_add(1),
                                                 peer.empty() ? PeerAddress(fd) : peer);
        sessions_[fd] = Entry{status.st_dev, status.st_ino, session};
        return session;
    }

    std::mutex mutex_;
    std::unordered_map<int, Entry> sessions_;  // guarded by mutex_
    std::atomic<uint32_t> nextConnectionId_{1};
};

}  // namespace msgrelay::textlink
