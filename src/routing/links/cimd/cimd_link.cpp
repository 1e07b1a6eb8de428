#include "routing/links/cimd/cimd_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "routing/dispatch_smpp_link.h"
#include "routing/links/cimd/cimd_api.h"
#include "routing/links/cimd/cimd_link_settings.h"
#include "routing/links/cimd/cimd_pass.h"
#include "routing/links/cimd/cimd_receive_server.h"
#include "routing/links/ucp/ucp_receive_callback.h"
#include "routing/route_backup.h"
#include "routing/smpp_link_registry.h"

namespace msgrelay::routing::cimd_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
// How long the SMSC may take to accept the connection.
constexpr int kConnectTimeoutMs = 10000;
// How long an idle pass waits for new work or the SMSC's traffic.
constexpr unsigned kIdleWaitMs = 1000;

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

// Binds `fd` to BindIP and LocalPort (either may be unset).
bool BindLocal(int fd, int family, const CimdLinkSettings& s) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* local = nullptr;
    const std::string port = std::to_string(s.localPort);
    if (getaddrinfo(s.bindIp.empty() ? nullptr : s.bindIp.c_str(), port.c_str(), &hints, &local) !=
        0) {
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = bind(fd, local->ai_addr, local->ai_addrlen) == 0;
    freeaddrinfo(local);
    return bound;
}

// A connected, blocking socket to the SMSC, or the failure text of the link table.
platform::UniqueFd Connect(const CimdLinkSettings& s, std::string* failure) {
    char text[600];
    std::snprintf(text, sizeof text, "CIMD Failure -- Unable to connect to CIMD server at %s:%u",
                  s.host.c_str(), s.port);
    *failure = text;
    std::string name = s.host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(s.port);
    if (name.empty() || getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) {
        return platform::UniqueFd();
    }
    bool anySocket = false;
    platform::UniqueFd connected;
    for (const addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        platform::UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            continue;
        }
        anySocket = true;
        if ((!s.bindIp.empty() || s.localPort != 0) && !BindLocal(fd.Get(), a->ai_family, s)) {
            std::snprintf(text, sizeof text, "CIMD Failure -- Unable to bind to local CIMD port %u",
                          s.localPort);
            *failure = text;
            freeaddrinfo(found);
            return platform::UniqueFd();
        }
        // A bounded wait for the SMSC to accept, then the socket is blocking again: the library
        // waits on it with its own time-outs.
        const int flags = fcntl(fd.Get(), F_GETFL);
        fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
        bool ok = connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd.Get(), POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            ok = poll(&p, 1, kConnectTimeoutMs) == 1 &&
                 getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        fcntl(fd.Get(), F_SETFL, flags);
        if (ok) {
            connected = std::move(fd);
        }
    }
    freeaddrinfo(found);
    if (!anySocket) {
        *failure = "CIMD Failure -- General Socket Error";
    }
    return connected;
}

// Runs queue passes over a logged-in connection until it fails, the gateway stops or the
// route's settings change.
void RunSession(RouteThreadContext& context, const CimdLinkSettings& settings, int socket,
                const std::function<bool()>& settingsChanged) {
    const CimdApi& api = GetCimdApi();
    const char* route = context.route.routeId.c_str();
    RouteWake wake;
    uint32_t lastActivity = platform::TickCount();
    bool linkFailed = false;
    while (!linkFailed && !Stopping(context)) {
        wake.PassBegins();
        CimdPass pass(context, settings, socket);
        pass.Run();
        linkFailed = pass.LinkFailed();
        if (pass.Sent() != 0) {
            lastActivity = platform::TickCount();
        }
        if (!linkFailed && pass.Sent() == 0) {
            if (wake.WaitIdle(socket, kIdleWaitMs) == IdleWaitEnd::kReadable) {
                lastActivity = platform::TickCount();
            }
            if (!wake.Usable()) {
                api.yield(route, socket, 1);
            }
        }
        // Messages and status reports the SMSC sent meanwhile; a closed connection shows here.
        if (!linkFailed && (api.yield(route, socket, 0) == TELLINK_LINK_LOST ||
                            api.checkLinkStatus(route, socket) == 0)) {
            DebugLogF(kSource, "CIMD connection to %s was closed", route);
            linkFailed = true;
        }
        if (!linkFailed && settings.keepAliveSeconds > 0 &&
            platform::TickCount() - lastActivity >=
                static_cast<uint32_t>(settings.keepAliveSeconds) * 1000u) {
            const int result = api.enquireLink(route, socket);
            lastActivity = platform::TickCount();
            if (result < 0) {
                DebugLogF(kSource, "CIMD keep-alive failed on %s: %s", route,
                          api.errorText(result));
                linkFailed = true;
            }
        }
        CheckRestart(context, settingsChanged);
        context.ReloadLimits();
    }
}

}  // namespace

bool RunCimdLinkBlock(RouteThreadContext& context) {
    const CimdApi& api = GetCimdApi();
    if (!api.Loaded()) {
        return RunUnavailableLinkBlock(
            context, "CIMD Failure -- Support DLL TELLINK.DLL did not initialize");
    }
    // A CIMD message or status report reaches inbound processing the way a UCP one does.
    api.setReceiveCallback(&ucp_link::UcpReceiveMessageCallback);
    const std::string& routeId = context.route.routeId;
    CimdLinkSettings current = ReadCimdLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadCimdLinkSettings(routeId) != current; };
    // One listener per route: the first instance owns it for as long as its block runs.
    std::unique_ptr<CimdReceiveServer> receiver;
    if (context.instance == 1 && current.receive && current.receivePort != 0) {
        receiver = std::make_unique<CimdReceiveServer>(routeId, current);
    }
    bool firstAttempt = true;
    while (!Stopping(context)) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        std::string failure;
        platform::UniqueFd fd = Connect(current, &failure);
        if (!fd) {
            RecordConnectFailure(context, failure);
            continue;
        }
        // A submission waiting on an SMSC that stopped answering is cut at the end of a stop.
        const CuttableLink cuttable(fd.Get());
        if (api.connect(routeId.c_str(), fd.Get(), current.host.c_str(),
                        static_cast<int>(current.port)) != 0) {
            RecordConnectFailure(context, "CIMD Failure -- General Socket Error");
            continue;
        }
        const TellinkSettings block = SettingsBlock(current);
        const int bound = api.bind(routeId.c_str(), fd.Get(), &block);
        if (bound != 0) {
            RecordConnectFailure(
                context,
                std::string(
                    "CIMD Failure -- Unable to login to CIMD server with specified parameters:  ") +
                    api.errorText(bound));
            continue;
        }
        RecordConnectSuccess(context, "CIMD connection OK");
        RunSession(context, current, fd.Get(), settingsChanged);
    }
    // The next block may be another kind of link, judged by SMPP statuses again.
    context.policy.smppStatusRules = true;
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing::cimd_link
