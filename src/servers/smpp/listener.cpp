#include "servers/smpp/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "alerts/once_a_day_alert.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/unique_fd.h"
#include "servers/shared/address_pattern.h"
#include "servers/smpp/connection.h"
#include "servers/smpp/setting_keys.h"

namespace msgrelay::smppsrv {
namespace {

constexpr int kBacklog = 100;
constexpr unsigned kRetryMs = 5000;
constexpr uint64_t kPortCheckMs = 15000;
constexpr int kPollStepMs = 1000;

const char* Source(bool tls) {
    return tls ? "ThreadListenForSSLSMPPConnections" : "ThreadListenForSMPPConnections";
}

bool BindTo(int fd, in_addr host, unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = host;
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

platform::UniqueFd OpenListeningSocket(unsigned port, const char* source) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        DebugLog(source, "Error opening SMPP socket");
        return {};
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    // The configured address when it is one of this host's; an address the host does not have
    // would leave the server closed, so every address is used then.
    in_addr host = any;
    const std::string configured = GatewaySetting(SmppServerKey("IPAddress"), {}, 100);
    if (!configured.empty() && servers::ParseDottedAddress(configured)) {
        inet_pton(AF_INET, configured.c_str(), &host);
    }
    bool bound = BindTo(fd.Get(), host, port);
    if (!bound && host.s_addr != any.s_addr && errno == EADDRNOTAVAIL) {
        bound = BindTo(fd.Get(), any, port);
    }
    if (!bound) {
        DebugLogF(source, "Error %d from socket bind", errno);
        return {};
    }
    if (listen(fd.Get(), kBacklog) != 0) {
        DebugLogF(source, "Error %d from socket listen", errno);
        return {};
    }
    return fd;
}

void HandOff(int accepted, bool tls, SmppServerContext& server) {
    const bool started = StartWorkerThread(
        tls ? "ThreadProcessSSLSMPPConnection" : "ThreadProcessSMPPConnection",
        [accepted, tls, &server] {
            RunSmppConnection(server, platform::UniqueFd(accepted), tls);
        });
    if (!started) {
        DebugLog(Source(tls), "Error starting thread");
        close(accepted);
    }
}

}  // namespace

unsigned ConfiguredSmppPort(bool tls) {
    const long port = ParseNumberSetting(
        GatewaySetting(tls ? SmppServerKey("SMPPPortSSL") : SmppServerKey("SMPPPort")));
    return port > 0 && port <= 65535 ? static_cast<unsigned>(port) : 0;
}

void RunSmppListener(const SmppListenerOptions& options, SmppServerContext& server) {
    const bool tls = options.tls;
    const char* source = Source(tls);
    bool published = false;
    bool failing = false;  // an alert was raised for the current run of failures
    const auto publishNone = [&] {
        if (!published) {
            options.publish(-1);
            published = true;
        }
    };
    while (!ShutdownRequested()) {
        const unsigned port = ConfiguredSmppPort(tls);
        if (port == 0) {
            publishNone();
            WaitForShutdown(kRetryMs);
            continue;
        }
        platform::UniqueFd listening = OpenListeningSocket(port, source);
        if (!listening) {
            publishNone();
            if (!failing) {
                failing = true;
                char text[256];
                snprintf(text, sizeof text,
                         tls ? "%s SSL SMPP server not started, unable to allocate SMPP port %u"
                             : "%s SMPP server not started, unable to allocate SMPP port %u",
                         options.banner.c_str(), port);
                DebugLog(source, text);
                RaiseOnceADayAlert(PrivateDataDirectory() +
                                       (tls ? "SSLSMPPSOCKET.ERR" : "SMPPSOCKET.ERR"),
                                   platform::kEventError, text);
            }
            WaitForShutdown(kRetryMs);
            continue;
        }
        failing = false;
        DebugLogF(source, "%s SMPP server started on port number %u", options.banner.c_str(), port);
        options.publish(fcntl(listening.Get(), F_DUPFD_CLOEXEC, 0));
        published = true;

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
                const int accepted =
                    accept4(listening.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (accepted >= 0) {
                    HandOff(accepted, tls, server);
                } else if (errno == EINVAL || errno == EBADF || errno == ENOTSOCK) {
                    break;  // the socket was shut down: open it again
                }
            }
            if (ready > 0 || platform::MonotonicMs() - portCheckedAt >= kPortCheckMs) {
                portCheckedAt = platform::MonotonicMs();
                const unsigned now = ConfiguredSmppPort(tls);
                if (now != port) {
                    DebugLogF(source,
                              tls ? "Closing SSL SMPP port %u, opening SSL SMPP port %u"
                                  : "Closing SMPP port %u, opening SMPP port %u",
                              port, now);
                    break;
                }
            }
        }
    }
}

}  // namespace msgrelay::smppsrv
