// The state one route thread keeps for its whole life (route number N, instance I), and the
// steps every link type shares: recording connection failures and recoveries, waiting for the
// next connection attempt, and the restart checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "alerts/route_down_alert.h"
#include "routing/dispatch_rate.h"
#include "routing/dispatch_result.h"
#include "routing/dispatch_skip_list.h"
#include "store/retry_due_times.h"

namespace msgrelay::routing {

struct RouteThreadContext {
    unsigned routeNumber = 0;
    unsigned instance = 1;
    RouteIdentity route;
    std::string backupFor;  // BackupForRoute without "Modem - "; empty for a primary route
    SkipList skip;
    RetryDueTimes retryDue;  // queue files known to wait for their retry time
    SendInterval interval;
    FailurePolicy policy;
    uint32_t failures = 0;   // consecutive connection failures
    bool announced = false;  // the interface failure was announced
    bool restart = false;    // settings changed or the backup is no longer needed

    // The route-down alert: how long the route has been failing and whether that was said, and
    // AlertRouteDownMinutes (the route's own, else [SMSGW]) as seconds.
    alerts::RouteDownWatch down;
    int64_t downLimitSeconds = 0;

    // Re-reads the send interval (SMSCSendLimit), the failure policy and the route-down limit.
    void ReloadLimits();
};

// "Error initializing SMSC Interface '<name>' (<id>).  Interface is not available." and the
// matching recovery text; the id part is left out when the name is the id.
std::string InterfaceDownText(const std::string& name, const std::string& id);
std::string InterfaceUpText(const std::string& name, const std::string& id);

// A failed connection attempt: counted, written to the activity log as the user "System", the
// debug log and the route status file; announced once when more than two failed in a row, and
// once more when the route has been down longer than AlertRouteDownMinutes.
void RecordConnectFailure(RouteThreadContext& context, const std::string& text);
// A session came up: the status file is cleared, a failure (or outage) announced before is
// resolved, and the failure count starts again.
void RecordConnectSuccess(RouteThreadContext& context, const char* okText);

// The checks made once a second while waiting and every 256 messages while sending: the route's
// id (ModemN) or its connection settings changed (`settingsChanged`), or a backup's primary is
// healthy again. Sets context.restart and returns it.
bool CheckRestart(RouteThreadContext& context, const std::function<bool()>& settingsChanged);

// Waits until the reconnect schedule allows the next attempt (the failure count raised to at
// least 1 first), checking each second for a stop, for CheckRestart and whether the outage is
// now long enough to announce. True when the attempt is due; false on stop or restart.
bool WaitForReconnect(RouteThreadContext& context, const std::function<bool()>& settingsChanged);

}  // namespace msgrelay::routing
