// The HTTP SMSC link blocks. Each message is one request and one answer, so the link keeps no
// session: the path to the server (or its proxy) is tested when the block starts and after every
// failed request, and a kept-alive connection (UseKeepAlive) lives in the block's slot between
// requests. The passes themselves are http_pass.h's. An SDK link has no server of its own to
// test: its block only runs passes.
#include "routing/links/http/http_link.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "platform/unique_fd.h"
#include "routing/links/http/http_link_settings.h"
#include "routing/links/http/http_pass.h"
#include "routing/route_backup.h"

namespace msgrelay::routing::http_link {
namespace {

// How long the connection test waits for the server to accept.
constexpr int kConnectTestMs = static_cast<int>(kConnectSeconds * 1000);
// How long an idle pass waits for a new message or a shutdown.
constexpr unsigned kIdleWaitMs = 1000;

enum class Reach { kConnected, kNoSocket, kRefused };

// Binds `fd` to the local address `bindIp` (a numeric address of the socket's family).
bool BindLocal(int fd, int family, const std::string& bindIp) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* local = nullptr;
    if (getaddrinfo(bindIp.c_str(), nullptr, &hints, &local) != 0) {
        return false;
    }
    const bool bound = bind(fd, local->ai_addr, local->ai_addrlen) == 0;
    freeaddrinfo(local);
    return bound;
}

// Opens (and closes again) a TCP connection to `host`:`port`, from `bindIp` when set.
Reach TryConnect(const std::string& host, unsigned port, const std::string& bindIp) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // "[::1]" in a route id or an [SDKLink] value is an address without its brackets here.
    const std::string name = host.size() > 2 && host.front() == '[' && host.back() == ']'
                                 ? host.substr(1, host.size() - 2)
                                 : host;
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) {
        return Reach::kRefused;
    }
    bool anySocket = false;
    bool connected = false;
    for (const addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        platform::UniqueFd fd(
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            continue;
        }
        anySocket = true;
        if (!bindIp.empty() && !BindLocal(fd.Get(), a->ai_family, bindIp)) {
            continue;
        }
        if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        if (errno != EINPROGRESS) {
            continue;
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = poll(&p, 1, kConnectTestMs) == 1 &&
                    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    freeaddrinfo(found);
    if (!anySocket) {
        return Reach::kNoSocket;
    }
    return connected ? Reach::kConnected : Reach::kRefused;
}

// Tests the path requests take: to the proxy when the route has one, else to the server. ""
// when the connection was accepted, else the failure text.
std::string TestConnection(const HttpLinkSettings& settings) {
    char failure[600];
    Reach reach;
    if (settings.UsesProxy()) {
        if (!settings.proxy) {
            return "HTTP Failure -- Unable to connect to HTTP proxy server at " +
                   settings.proxyText;
        }
        std::snprintf(failure, sizeof failure,
                      "HTTP Failure -- Unable to connect to HTTP proxy server at %s:%u",
                      settings.proxy->host.c_str(), settings.proxy->port);
        reach = TryConnect(settings.proxy->host, settings.proxy->port, settings.bindIp);
    } else {
        std::snprintf(failure, sizeof failure,
                      "HTTP Failure -- Unable to connect to HTTP server at %s:%u",
                      settings.host.c_str(), settings.port);
        reach = TryConnect(settings.host, settings.port, settings.bindIp);
    }
    switch (reach) {
        case Reach::kConnected:
            return "";
        case Reach::kNoSocket:
            return "HTTP Failure -- General Socket Error";
        case Reach::kRefused:
            break;
    }
    return failure;
}

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

}  // namespace

bool RunHttpLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    // Every instance (TransmitterCount of them) runs this block with a connection of its own:
    // requests wait for their answers one by one, so senders side by side are what keeps a
    // distant or slow SMSC busy. The file claims and SMSC locks keep them off each other's
    // messages.
    HttpLinkSettings current = ReadHttpLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadHttpLinkSettings(routeId) != current; };
    RouteWake wake;
    bool firstAttempt = true;
    while (!Stopping(context)) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        current = ReadHttpLinkSettings(routeId);
        if (const std::string failure = TestConnection(current); !failure.empty()) {
            RecordConnectFailure(context, failure);
            continue;
        }
        RecordConnectSuccess(context, "HTTP connection OK");
        http_client::PersistentConnection kept;
        bool linkFailed = false;
        while (!linkFailed && !Stopping(context)) {
            wake.PassBegins();
            SetRouteStatus(routeId, "");
            HttpPass pass(context, current, current.keepAlive ? &kept : nullptr,
                          ServerChoice::kRouteServer);
            pass.Run();
            linkFailed = pass.LinkFailed();
            if (!linkFailed && pass.Sent() == 0) {
                wake.WaitIdle(-1, kIdleWaitMs);
            }
            CheckRestart(context, settingsChanged);
            context.ReloadLimits();
        }
        if (kept.Holding()) {
            DebugLog("HTTPSMSC", "Closing HTTP SMSC keep-alive socket");
        }
        kept.Close();
    }
    return context.restart && !ShutdownRequested();
}

bool RunSdkLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    if (context.instance > 1) {
        return false;
    }
    HttpLinkSettings current = ReadHttpLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadHttpLinkSettings(routeId) != current; };
    // Each recipient's program is a server of its own, found per message: there is no path to
    // test before the first pass, and a program that is down fails only its own messages.
    RecordConnectSuccess(context, "SDK link ready");
    RouteWake wake;
    http_client::PersistentConnection kept;
    while (!Stopping(context)) {
        wake.PassBegins();
        HttpPass pass(context, current, current.keepAlive ? &kept : nullptr,
                      ServerChoice::kSdkLink);
        pass.Run();
        if (pass.Sent() == 0) {
            wake.WaitIdle(-1, kIdleWaitMs);
        }
        CheckRestart(context, settingsChanged);
        context.ReloadLimits();
    }
    if (kept.Holding()) {
        DebugLog("HTTPSMSC", "Closing HTTP SMSC keep-alive socket");
    }
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing::http_link
