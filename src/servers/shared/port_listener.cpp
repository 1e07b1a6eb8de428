#include "servers/shared/port_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace msgrelay::servers {
namespace {

constexpr int kBacklog = 100;
constexpr unsigned kRetryMs = 5000;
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
    if (listen(fd.Get(), kBacklog) != 0) {
        DebugLogF(listener.source, "Error %d from socket listen", errno);
        return {};
    }
    return fd;
}

// Accepts on `listening` until shutdown, a broken socket or a change of the port setting.
void AcceptUntilMoved(const PortListener& listener, const platform::UniqueFd& listening,
                      unsigned port) {
    uint64_t portCheckedAt = platform::MonotonicMs();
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
            const int accepted =
                accept4(listening.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (listener.traceAccept) {
                DebugLog(listener.source, "After accept");
            }
            if (accepted >= 0) {
                listener.accepted(accepted);
            } else if (errno == EINVAL || errno == EBADF || errno == ENOTSOCK) {
                return;  // the socket was shut down: open it again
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
