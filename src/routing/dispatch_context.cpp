#include "routing/dispatch_context.h"

#include <ctime>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "platform/event_sink.h"
#include "routing/dispatch_rules.h"
#include "routing/route_backup.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/activity_log.h"
#include "store/retry_schedule.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

std::string NamePart(const std::string& name, const std::string& id) {
    std::string text = "'" + name + "'";
    if (name != id) {
        text += " (" + id + ")";
    }
    return text;
}

}  // namespace

void RouteThreadContext::ReloadLimits() {
    interval.SetIntervalMs(SendIntervalMs(RouteKey(route.routeId, RoutingKey("SMSCSendLimit"))));
    policy.rejectCodes = SmppRejectCodes(route.routeId);
    policy.retryMaxAttempts = RetryMaxAttempts(route.routeId);
}

std::string InterfaceDownText(const std::string& name, const std::string& id) {
    return "Error initializing SMSC Interface " + NamePart(name, id) +
           ".  Interface is not available.";
}

std::string InterfaceUpText(const std::string& name, const std::string& id) {
    return "SMSC Interface " + NamePart(name, id) +
           " successfully initiaized.  Error condition resolved.";
}

void RecordConnectFailure(RouteThreadContext& context, const std::string& text) {
    ++context.failures;
    const std::string& id = context.route.routeId;
    LogRouteEvent(id, text);
    DebugLog("ThreadProcessModem", text);
    SetRouteStatus(id, text);
    if (context.failures > 2 && !context.announced) {
        context.announced = true;
        ReportEventAlert(platform::kEventError, InterfaceDownText(context.route.displayName, id));
    }
}

void RecordConnectSuccess(RouteThreadContext& context, const char* okText) {
    DebugLogF("ThreadProcessModem", "%s %s", okText, context.route.routeId.c_str());
    SetRouteStatus(context.route.routeId, "");
    if (context.announced) {
        context.announced = false;
        ReportEventAlert(platform::kEventSuccess,
                         InterfaceUpText(context.route.displayName, context.route.routeId));
    }
    context.failures = 0;
}

bool CheckRestart(RouteThreadContext& context, const std::function<bool()>& settingsChanged) {
    if (context.restart) {
        return true;
    }
    const std::string current = context.routeNumber == 0
                                    ? std::string(kSdkLinkVirtualRoute)
                                    : GatewaySetting(RoutingKey("Modem").Numbered(context.routeNumber));
    if (current != context.route.routeId || (settingsChanged && settingsChanged())) {
        DebugLog("ThreadProcessModem",
                 "Connection settings have changed, requiring a reconnection");
        context.restart = true;
    } else if (!context.backupFor.empty() && !PrimaryRouteFailed(context.backupFor)) {
        DebugLogF("ThreadProcessModem", "Primary route %s is available again, leaving backup %s",
                  context.backupFor.c_str(), context.route.routeId.c_str());
        context.restart = true;
    }
    return context.restart;
}

bool WaitForReconnect(RouteThreadContext& context, const std::function<bool()>& settingsChanged) {
    if (context.failures == 0) {
        context.failures = 1;
    }
    const std::time_t due = NextReconnectTime(context.failures, context.route.routeId);
    while (!ShutdownRequested()) {
        if (CheckRestart(context, settingsChanged)) {
            return false;
        }
        context.ReloadLimits();
        if (std::time(nullptr) >= due) {
            return true;
        }
        WaitForShutdown(1000);
    }
    return false;
}

}  // namespace msgrelay::routing
