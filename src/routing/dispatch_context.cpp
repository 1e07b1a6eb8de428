/*
 * Keeps the per-route connection bookkeeping shared by every link type: failures counted, logged
 * and alerted, recoveries that clear the status and resolve earlier alerts, restart detection and
 * the reconnect wait. All state lives in the RouteThreadContext passed in. Failures and successes
 * both feed context.down with monotonic seconds, and CheckRouteDown asks it whether the outage has
 * passed downLimitSeconds. WaitForReconnect polls once a second, running CheckRestart,
 * ReloadLimits and CheckRouteDown on each pass.
 */
#include "routing/dispatch_context.h"

#include <ctime>

#include "alerts/event_alert.h"
#include "alerts/route_down_alert.h"
#include "alerts/setting_keys.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "platform/clock.h"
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

// Whole seconds of the monotonic clock, so outage lengths ignore wall-clock changes; 125999 ms
// gives 125.
int64_t NowSeconds() {
    return static_cast<int64_t>(platform::MonotonicMs() / 1000);
}

// The route-down alert once the outage has lasted AlertRouteDownMinutes.
void CheckRouteDown(RouteThreadContext& context) {
    // A notice comes back only when the watch has an alert to report; it goes to the debug log and
    // the event alerts.
    if (auto notice = context.down.Check(NowSeconds(), context.downLimitSeconds,
                                         context.route.displayName, context.route.routeId)) {
        DebugLog("ThreadProcessModem", notice->text);
        ReportEventAlert(notice->level, notice->text);
    }
}

}  // namespace

// Called on every pass of WaitForReconnect, so edited limits apply while the route is still
// waiting.
void RouteThreadContext::ReloadLimits() {
    interval.SetIntervalMs(SendIntervalMs(RouteKey(route.routeId, RoutingKey("SMSCSendLimit"))));
    policy.rejectCodes = SmppRejectCodes(route.routeId);
    policy.retryMaxAttempts = RetryMaxAttempts(route.routeId);
    downLimitSeconds =
        alerts::RouteDownLimitSeconds(RouteKey(route.routeId, AlertKey("AlertRouteDownMinutes")),
                                      GatewaySetting(AlertKey("AlertRouteDownMinutes")));
}

std::string InterfaceDownText(const std::string& name, const std::string& id) {
    return "Error initializing SMSC Interface " + alerts::RouteDisplayPart(name, id) +
           ".  Interface is not available.";
}

std::string InterfaceUpText(const std::string& name, const std::string& id) {
    return "SMSC Interface " + alerts::RouteDisplayPart(name, id) +
           " successfully initiaized.  Error condition resolved.";
}

void RecordConnectFailure(RouteThreadContext& context, const std::string& text) {
    ++context.failures;
    const std::string& id = context.route.routeId;
    LogRouteEvent(id, text);
    DebugLog("ThreadProcessModem", text);
    SetRouteStatus(id, text);
    // The third failure in a row raises the alert: failures 1 and 2 stay silent, 3 announces, 4
    // and later are held back by announced until RecordConnectSuccess clears it.
    if (context.failures > 2 && !context.announced) {
        context.announced = true;
        ReportEventAlert(platform::kEventError, InterfaceDownText(context.route.displayName, id));
    }
    // The watch records this failure first, so the check that follows measures the outage up to
    // now.
    context.down.Failed(NowSeconds(), text);
    CheckRouteDown(context);
}

void RecordConnectSuccess(RouteThreadContext& context, const char* okText) {
    DebugLogF("ThreadProcessModem", "%s %s", okText, context.route.routeId.c_str());
    SetRouteStatus(context.route.routeId, "");
    if (context.announced) {
        context.announced = false;
        ReportEventAlert(platform::kEventInformation,
                         InterfaceUpText(context.route.displayName, context.route.routeId));
    }
    if (auto notice =
            context.down.Up(NowSeconds(), context.route.displayName, context.route.routeId)) {
        DebugLog("ThreadProcessModem", notice->text);
        ReportEventAlert(notice->level, notice->text);
    }
    // Reset after the alerts, so a new run of failures counts from 1 and needs three more before
    // it is announced again.
    context.failures = 0;
}

bool CheckRestart(RouteThreadContext& context, const std::function<bool()>& settingsChanged) {
    // Nothing here clears restart, so once set every later call returns true at once.
    if (context.restart) {
        return true;
    }
    // Route 0 is the SDK link's virtual route with a fixed id; any other route compares against
    // its ModemN setting, e.g. route 3 reads Modem3.
    const std::string current = context.routeNumber == 0
                                    ? std::string(kSdkLinkVirtualRoute)
                                    : GatewaySetting(RoutingKey("Modem").Numbered(context.routeNumber));
    // An empty settingsChanged counts as no change.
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
    // Raised to 1 so the next reconnect time is computed as after a failure even when none was
    // recorded.
    if (context.failures == 0) {
        context.failures = 1;
    }
    const std::time_t due = NextReconnectTime(context.failures, context.route.routeId);
    while (!ShutdownRequested()) {
        if (CheckRestart(context, settingsChanged)) {
            return false;
        }
        context.ReloadLimits();
        CheckRouteDown(context);
        // Compares wall-clock time, the clock NextReconnectTime's result is measured against.
        if (std::time(nullptr) >= due) {
            return true;
        }
        WaitForShutdown(1000);
    }
    return false;
}

}  // namespace msgrelay::routing
