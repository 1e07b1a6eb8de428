#include "routing/links/ucp/ucp_link.h"

#include <functional>
#include <memory>
#include <string>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "routing/dispatch_smpp_link.h"
#include "routing/links/smsc_connect.h"
#include "routing/links/ucp/ucp_api.h"
#include "routing/links/ucp/ucp_link_settings.h"
#include "routing/links/ucp/ucp_pass.h"
#include "routing/links/ucp/ucp_receive_callback.h"
#include "routing/links/ucp/ucp_receive_server.h"
#include "routing/route_backup.h"
#include "routing/smpp_link_registry.h"

namespace msgrelay::routing::ucp_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
// How long an idle pass waits for new work or the SMSC's traffic.
constexpr unsigned kIdleWaitMs = 1000;

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

// Runs queue passes over a logged-in connection until it fails, the gateway stops or the
// route's settings change.
void RunSession(RouteThreadContext& context, const UcpLinkSettings& settings, int socket,
                const std::function<bool()>& settingsChanged) {
    const UcpApi& api = GetUcpApi();
    const char* route = context.route.routeId.c_str();
    RouteWake wake;
    uint32_t lastActivity = platform::TickCount();
    bool linkFailed = false;
    while (!linkFailed && !Stopping(context)) {
        wake.PassBegins();
        UcpPass pass(context, settings, socket);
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
                api.yield(socket, route, 1);
            }
        }
        // Messages and notifications the SMSC sent meanwhile; a closed connection shows here.
        if (!linkFailed && (api.yield(socket, route, 0) == EMILINK_LINK_LOST ||
                            api.checkLinkStatus(socket, route) == 0)) {
            DebugLogF(kSource, "UCP connection to %s was closed", route);
            linkFailed = true;
        }
        if (!linkFailed && settings.keepAliveSeconds > 0 &&
            platform::TickCount() - lastActivity >=
                static_cast<uint32_t>(settings.keepAliveSeconds) * 1000u) {
            const int result = api.enquireLink(socket, route);
            lastActivity = platform::TickCount();
            if (result < 0) {
                DebugLogF(kSource, "UCP keep-alive failed on %s: %s", route, api.errorText(result));
                linkFailed = true;
            }
        }
        CheckRestart(context, settingsChanged);
        context.ReloadLimits();
    }
}

}  // namespace

bool RunUcpLinkBlock(RouteThreadContext& context) {
    const UcpApi& api = GetUcpApi();
    if (!api.Loaded()) {
        return RunUnavailableLinkBlock(context,
                                       "UCP Failure -- Support DLL EMILINK.DLL did not initialize");
    }
    api.setReceiveCallback(&UcpReceiveMessageCallback);
    const std::string& routeId = context.route.routeId;
    UcpLinkSettings current = ReadUcpLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadUcpLinkSettings(routeId) != current; };
    // One listener per route: the first instance owns it for as long as its block runs.
    std::unique_ptr<UcpReceiveServer> receiver;
    if (context.instance == 1 && current.receive && current.receivePort != 0) {
        receiver = std::make_unique<UcpReceiveServer>(routeId, current);
    }
    bool firstAttempt = true;
    while (!Stopping(context)) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        std::string failure;
        platform::UniqueFd fd = ConnectSmsc(
            {"UCP", current.host, current.port, current.bindIp, current.localPort}, &failure);
        if (!fd) {
            RecordConnectFailure(context, failure);
            continue;
        }
        // A submission waiting on an SMSC that stopped answering is cut at the end of a stop.
        const CuttableLink cuttable(fd.Get());
        if (api.connect(fd.Get(), routeId.c_str(), current.host.c_str(),
                        static_cast<int>(current.port)) != 0) {
            RecordConnectFailure(context, "UCP Failure -- General Socket Error");
            continue;
        }
        const EmilinkSettings block = SettingsBlock(current);
        const int bound = api.bind(fd.Get(), routeId.c_str(), &block);
        if (bound != 0) {
            RecordConnectFailure(
                context,
                std::string(
                    "UCP Failure -- Unable to login to UCP server with specified parameters:  ") +
                    api.errorText(bound));
            continue;
        }
        RecordConnectSuccess(context, "UCP connection OK");
        RunSession(context, current, fd.Get(), settingsChanged);
    }
    // The next block may be another kind of link, judged by SMPP statuses again.
    context.policy.smppStatusRules = true;
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing::ucp_link
