#include "servers/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "servers/shared/address_pattern.h"
#include "servers/http/local_host.h"
#include "servers/http/request_loop.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {

using servers::ParseDottedAddress;
using servers::IsLoopbackAddress;
namespace {

constexpr unsigned kDefaultWebPort = 8800;
constexpr int kBacklog = 100;
constexpr unsigned kRetryMs = 5000;
constexpr uint64_t kPortCheckMs = 15000;
constexpr int kPollStepMs = 1000;

const char* Source(bool tls) {
    return tls ? "ThreadListenForSSLConnections" : "ThreadListenForConnections";
}

// IPAddress when it is one of this host's addresses (or a loopback address); else any.
in_addr BindAddress() {
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    const std::string configured = GatewaySetting(HttpKey("IPAddress"), {}, 100);
    if (configured.empty() || !ParseDottedAddress(configured)) {
        return address;
    }
    bool local = IsLoopbackAddress(configured);
    for (const std::string& own : HostAddresses()) {
        local = local || strcasecmp(own.c_str(), configured.c_str()) == 0;
    }
    if (local) {
        inet_pton(AF_INET, configured.c_str(), &address);
    }
    return address;
}

platform::UniqueFd OpenListeningSocket(unsigned port, const char* source) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        DebugLog(source, "Error opening web socket");
        return {};
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = BindAddress();
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        DebugLogF(source, "Error %d from socket bind", errno);
        return {};
    }
    if (listen(fd.Get(), kBacklog) != 0) {
        DebugLogF(source, "Error %d from socket listen", errno);
        return {};
    }
    return fd;
}

void RunPlainConnection(int socket, ServerContext& server, IdleConnectionList& idle) {
    for (;;) {
        {
            Connection connection(platform::UniqueFd(socket), nullptr, &server.tls);
            ServeConnection(connection, server);
        }
        if (ShutdownRequested() || !Settings()->enableThreadPool) {
            return;
        }
        socket = idle.Wait();
        if (socket < 0) {
            return;
        }
    }
}

void RunTlsConnection(int socket, ServerContext& server) {
    char error[2048] = {};
    SslSession* session = server.tls.accept(socket, error, sizeof error);
    if (session == nullptr) {
        DebugLog("ThreadProcessSSLConnection", error);
        close(socket);
        return;
    }
    Connection connection(platform::UniqueFd(socket), session, &server.tls);
    ServeConnection(connection, server);
}

void HandOff(int socket, bool tls, ServerContext& server, IdleConnectionList& idle) {
    if (!tls && Settings()->enableThreadPool && idle.Offer(socket)) {
        return;
    }
    const bool started =
        tls ? StartWorkerThread("ThreadProcessSSLConnection",
                                [socket, &server] { RunTlsConnection(socket, server); })
            : StartWorkerThread("ThreadProcessConnection", [socket, &server, &idle] {
                  RunPlainConnection(socket, server, idle);
              });
    if (!started) {
        DebugLog(Source(tls), "Error starting thread");
        // Not a graceful close: that could hold the listener for a minute.
        close(socket);
    }
}

}  // namespace

unsigned ConfiguredPort(bool tls) {
    const long port =
        ParseNumberSetting(GatewaySetting(tls ? HttpKey("WebPortSSL") : HttpKey("WebPort")));
    if (port <= 0 || port > 65535) {
        return tls ? 0 : kDefaultWebPort;
    }
    return static_cast<unsigned>(port);
}

void RunListener(const ListenerOptions& options, ServerContext& server, IdleConnectionList& idle) {
    const bool tls = options.tls;
    const char* source = Source(tls);
    bool published = false;
    bool failing = false;  // an alert was raised for the current run of failures
    while (!ShutdownRequested()) {
        const unsigned port = ConfiguredPort(tls);
        if (port == 0) {
            if (!published) {
                options.publish(-1);
                published = true;
            }
            WaitForShutdown(kRetryMs);
            continue;
        }
        platform::UniqueFd listening = OpenListeningSocket(port, source);
        if (!listening) {
            if (!published) {
                options.publish(-1);
                published = true;
            }
            if (!failing) {
                failing = true;
                char text[256];
                snprintf(text, sizeof text,
                         tls ? "%s not started, unable to allocate SSL port %u"
                             : "%s not started, unable to allocate web port %u",
                         options.banner.c_str(), port);
                DebugLog(source, text);
                ReportEventAlert(platform::kEventError, text);
            }
            WaitForShutdown(kRetryMs);
            continue;
        }
        failing = false;
        options.publish(fcntl(listening.Get(), F_DUPFD_CLOEXEC, 0));
        published = true;
        if (tls) {
            server.tlsPort.store(port);
        }

        uint64_t portCheckedAt = platform::MonotonicMs();
        while (!ShutdownRequested()) {
            pollfd entry{listening.Get(), POLLIN, 0};
            const int ready = poll(&entry, 1, kPollStepMs);
            if (ShutdownRequested()) {
                break;
            }
            if (ready < 0 && errno != EINTR) {
                DebugLogF(source, "Error %d from poll", errno);
                break;
            }
            if (ready > 0) {
                if (!tls) {
                    DebugLog(source, "Before accept");
                }
                const int accepted =
                    accept4(listening.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (!tls) {
                    DebugLog(source, "After accept");
                }
                if (accepted >= 0) {
                    HandOff(accepted, tls, server, idle);
                } else if (errno == EINVAL || errno == EBADF || errno == ENOTSOCK) {
                    break;  // the socket was shut down: open it again
                }
            }
            if (ready > 0 || platform::MonotonicMs() - portCheckedAt >= kPortCheckMs) {
                portCheckedAt = platform::MonotonicMs();
                const unsigned now = ConfiguredPort(tls);
                if (now != port) {
                    DebugLogF(source,
                              tls ? "Closing SSL port %u, opening SSL port %u"
                                  : "Closing web port %u, opening web port %u",
                              port, now);
                    break;
                }
            }
        }
        if (tls) {
            server.tlsPort.store(0);
        }
    }
}

}  // namespace msgrelay::http
