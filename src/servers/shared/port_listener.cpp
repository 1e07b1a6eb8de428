#include "servers/shared/port_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "servers/shared/refusal_log.h"

namespace msgrelay::servers {
namespace {

constexpr unsigned kRetryMs = 5000;
// The pause after an accept failed for want of descriptors or kernel memory.
constexpr unsigned kShortageBackOffMs = 250;
constexpr uint64_t kPortCheckMs = 15000;
constexpr int kPollStepMs = 1000;

bool BindTo(int fd, in_addr host, unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = host;
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

platform::UniqueFd OpenListeningSocket(const PortListener& listener, unsigned port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        DebugLog(listener.source, listener.socketErrorText);
        return {};
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    const in_addr host = listener.bindAddress ? listener.bindAddress() : any;
    // An address this host does not have would leave the server closed: every address then.
    bool bound = BindTo(fd.Get(), host, port);
    if (!bound && host.s_addr != any.s_addr && errno == EADDRNOTAVAIL) {
        bound = BindTo(fd.Get(), any, port);
    }
    if (!bound) {
        DebugLogF(listener.source, "Error %d from socket bind", errno);
        return {};
    }
    if (listen(fd.Get(), ListenBacklog()) != 0) {
        DebugLogF(listener.source, "Error %d from socket listen", errno);
        return {};
    }
    return fd;
}

// A descriptor held for the moment the process has none left: given up to accept a waiting
// connection (and close it), then taken back.
class ReserveDescriptor {
public:
    ReserveDescriptor() { Take(); }
    void Take() {
        if (!fd_) {
            fd_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
    }
    void GiveUp() { fd_.Reset(); }

private:
    platform::UniqueFd fd_;
};

// What the loop says about accept failures for want of resources: a line at most once a minute
// (with the count of failures it stands for), and one when accepting works again.
class Shortage {
public:
    explicit Shortage(const PortListener& listener)
        : listener_(listener), refusals_(listener.source) {}

    // An accept failed with `error`; `closed` tells whether a waiting connection was closed.
    void Failed(int error, bool closed) {
        active_ = true;
        closed_ += closed ? 1 : 0;
        const bool descriptors = error == EMFILE || error == ENFILE;
        refusals_.Refuse(std::string("Error ") + std::to_string(error) + " from accept (" +
                         (descriptors ? "out of descriptors" : "out of kernel memory") +
                         "): waiting connections are closed until " +
                         (descriptors ? "descriptors" : "memory") + " are free again");
    }
    void Ended() {
        if (active_) {
            DebugLogF(listener_.source, "Accepting again after %llu connections were closed",
                      static_cast<unsigned long long>(closed_));
            active_ = false;
            closed_ = 0;
        }
    }

private:
    const PortListener& listener_;
    RefusalLog refusals_;
    bool active_ = false;
    uint64_t closed_ = 0;
};

std::string PeerText(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    return text;
}

// Accepts on `listening` until shutdown, a broken socket or a change of the port setting.
void AcceptUntilMoved(const PortListener& listener, const platform::UniqueFd& listening,
                      unsigned port) {
    uint64_t portCheckedAt = platform::MonotonicMs();
    ReserveDescriptor reserve;
    Shortage shortage(listener);
    while (!ShutdownRequested()) {
        pollfd entry{listening.Get(), POLLIN, 0};
        const int ready = poll(&entry, 1, kPollStepMs);
        if (ShutdownRequested()) {
            return;
        }
        if (ready < 0 && errno != EINTR) {
            DebugLogF(listener.source, "Error %d from poll", errno);
            return;
        }
        if (ready > 0) {
            if (listener.traceAccept) {
                DebugLog(listener.source, "Before accept");
            }
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            const int accepted = accept4(listening.Get(), reinterpret_cast<sockaddr*>(&peer),
                                         &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            const int error = errno;
            if (listener.traceAccept) {
                DebugLog(listener.source, "After accept");
            }
            if (accepted >= 0) {
                shortage.Ended();
                listener.accepted(accepted, PeerText(peer));
            } else if (error == EINVAL || error == EBADF || error == ENOTSOCK) {
                return;  // the socket was shut down: open it again
            } else if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // The connection stays queued and the socket readable: take it off the queue
                // with the reserve descriptor, then pause.
                bool closed = false;
                if (error == EMFILE || error == ENFILE) {
                    reserve.GiveUp();
                    const int waiting = accept4(listening.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (waiting >= 0) {
                        close(waiting);
                        closed = true;
                    }
                    reserve.Take();
                }
                shortage.Failed(error, closed);
                WaitForShutdown(kShortageBackOffMs);
            }
        }
        if (ready > 0 || platform::MonotonicMs() - portCheckedAt >= kPortCheckMs) {
            portCheckedAt = platform::MonotonicMs();
            const unsigned now = listener.configuredPort();
            if (now != port) {
                DebugLogF(listener.source, listener.movingFormat, port, now);
                return;
            }
        }
    }
}

}  // namespace

int ListenBacklog() {
    int backlog = 0;
    if (FILE* file = fopen("/proc/sys/net/core/somaxconn", "re")) {
        if (fscanf(file, "%d", &backlog) != 1) {
            backlog = 0;
        }
        fclose(file);
    }
    return backlog > 0 ? backlog : SOMAXCONN;
}

void RunPortListener(const PortListener& listener) {
    bool published = false;
    bool failing = false;  // the server was told of the current run of failures
    const auto publishNone = [&] {
        if (!published) {
            listener.publish(-1);
            published = true;
        }
    };
    while (!ShutdownRequested()) {
        const unsigned port = listener.configuredPort();
        if (port == 0) {
            publishNone();
            WaitForShutdown(kRetryMs);
            continue;
        }
        const platform::UniqueFd listening = OpenListeningSocket(listener, port);
        if (!listening) {
            publishNone();
            if (!failing) {
                failing = true;
                listener.openFailed(port);
            }
            WaitForShutdown(kRetryMs);
            continue;
        }
        failing = false;
        if (listener.opened) {
            listener.opened(port);
        }
        listener.publish(fcntl(listening.Get(), F_DUPFD_CLOEXEC, 0));
        published = true;
        AcceptUntilMoved(listener, listening, port);
        if (listener.closed) {
            listener.closed();
        }
    }
}

}  // namespace msgrelay::servers
