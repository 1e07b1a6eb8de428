#include "routing/links/cimd/cimd_link.h"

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
#include "routing/links/smsc_connect.h"
#include "routing/links/ucp/ucp_receive_callback.h"
#include "routing/route_backup.h"
#include "routing/smpp_link_registry.h"

namespace msgrelay::routing::cimd_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
// How long an idle pass waits for new work or the SMSC's traffic.
constexpr unsigned kIdleWaitMs = 1000;

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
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

// CIMDReceiveMessageCallback: a CIMD message or status report reaches inbound processing the
// way a UCP one does; the library passes the same values.
int CimdReceiveMessageCallback(const char* routeName, const char* sender, const char* recipient,
                               int protocolId, int dataCoding, const char* udhHex,
                               const char* message, unsigned flags, int binary,
                               const char* messageId, char* options) {
    return ucp_link::ReceiveSmscMessage("CIMDReceiveMessageCallback", routeName, sender, recipient,
                                        protocolId, dataCoding, udhHex, message, flags, binary,
                                        messageId, options);
}

}  // namespace

bool RunCimdLinkBlock(RouteThreadContext& context) {
    const CimdApi& api = GetCimdApi();
    if (!api.Loaded()) {
        return RunUnavailableLinkBlock(
            context, "CIMD Failure -- Support DLL TELLINK.DLL did not initialize");
    }
    api.setReceiveCallback(&CimdReceiveMessageCallback);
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
        platform::UniqueFd fd = ConnectSmsc(
            {"CIMD", current.host, current.port, current.bindIp, current.localPort}, &failure);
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
