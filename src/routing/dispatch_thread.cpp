/*
 * Runs one route's dispatch thread. Each pass reads the route id again, binds the route's names
 * and limits into a single RouteThreadContext, makes a backup route wait for its primary's
 * failure, and then hands the context to the link block for the route's type. The block's return
 * value decides whether another pass follows, so a restart re-reads settings from scratch. The
 * thread ends when the route id is gone, the gateway stops, or a block returns false.
 */
#include "routing/dispatch_thread.h"

#include <string>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "routing/dispatch_context.h"
#include "routing/dispatch_smpp_link.h"
#include "routing/links/http/http_link.h"
#include "routing/links/cimd/cimd_link.h"
#include "routing/links/modem/modem_link.h"
#include "routing/links/ucp/ucp_link.h"
#include "routing/route_backup.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay::routing {
namespace {

// Reads the route's names and, for a backup route, its primary.
void BindRoute(RouteThreadContext& context, const std::string& routeId) {
    RouteIdentity& route = context.route;
    // Resetting the identity first keeps a primary id or name from an earlier pass from surviving
    // a restart after BackupForRoute was removed.
    route = RouteIdentity{};
    route.routeId = routeId;
    route.routeName = RouteKey(routeId, RoutingKey("RouteName"), kRouteNameSize);
    // With no RouteName set, the id stands in as the display name.
    route.displayName = route.routeName.empty() ? routeId : route.routeName;
    context.backupFor = std::string(StripModemPrefix(RouteKey(routeId, RoutingKey("BackupForRoute"))));
    if (!context.backupFor.empty()) {
        // A value that names a known route gives both a primary id and that route's name; any
        // other value is kept only as the primary's name.
        if (RouteNumber(context.backupFor)) {
            route.primaryId = context.backupFor;
            route.primaryName = RouteKey(context.backupFor, RoutingKey("RouteName"), kRouteNameSize);
        } else {
            route.primaryName = context.backupFor;
        }
    }
    // Limits are reloaded on every bind, so a restart picks up changed settings.
    context.ReloadLimits();
}

// A backup route waits until its primary has failed. False when the gateway stops first.
bool WaitForPrimaryFailure(const RouteThreadContext& context) {
    DebugLogF("ThreadProcessModem", "Route %s is a backup for %s", context.route.routeId.c_str(),
              context.backupFor.c_str());
    while (!PrimaryRouteFailed(context.backupFor)) {
        // Polls the primary every two seconds; a shutdown seen during the wait ends the backup's
        // wait with false.
        if (WaitForShutdown(2000)) {
            return false;
        }
    }
    DebugLogF("ThreadProcessModem", "Activating backup route %s for %s",
              context.route.routeId.c_str(), context.backupFor.c_str());
    return true;
}

}  // namespace

void RunRouteDispatchThread(unsigned routeNumber, unsigned instance) {
    RouteThreadContext context;
    context.routeNumber = routeNumber;
    context.instance = instance;
    // `again` is true only when the last link block asked for another pass; the context's restart
    // flag is cleared before each pass.
    bool again = true;
    while (again && !ShutdownRequested()) {
        again = false;
        context.restart = false;
        // Route number 0 is the virtual SDK link route; any other number reads ModemN afresh, so a
        // renamed route is picked up on restart.
        const std::string routeId = routeNumber == 0
                                        ? std::string(kSdkLinkVirtualRoute)
                                        : GatewaySetting(RoutingKey("Modem").Numbered(routeNumber));
        if (routeId.empty()) {
            DebugLogF("ThreadProcessModem", "Route %u removed, thread ends", routeNumber);
            break;
        }
        DebugLog("ThreadProcessModem", routeId);
        BindRoute(context, routeId);
        if (!context.backupFor.empty() && !WaitForPrimaryFailure(context)) {
            break;
        }
        // A link type that matches no case leaves `again` false, so the thread ends.
        switch (LinkTypeOf(routeId)) {
            case LinkType::kSmpp:
                again = RunSmppLinkBlock(context);
                break;
            case LinkType::kUcp:
                again = ucp_link::RunUcpLinkBlock(context);
                break;
            case LinkType::kCimd:
                again = cimd_link::RunCimdLinkBlock(context);
                break;
            case LinkType::kHttp:
                again = http_link::RunHttpLinkBlock(context);
                break;
            case LinkType::kSdkLink:
                again = http_link::RunSdkLinkBlock(context);
                break;
            case LinkType::kIpModem:
            case LinkType::kGsmModem:
                again = modem_link::RunModemLinkBlock(context);
                break;
        }
        // Skipped files are forgotten between passes, so a restarted block starts with an empty
        // skip list.
        context.skip.Clear();
    }
}

}  // namespace msgrelay::routing
