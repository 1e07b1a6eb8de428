// ThreadProcessModem's body: the route dispatch thread of route number N, instance I.
//
// The thread reads its route id ([SMSGW] ModemN), waits as a backup route until its primary has
// failed, and runs the link block of the route's type until the gateway stops or a restart is
// due (the route's settings changed, or a backup's primary is back); a restart reads the route
// id again. It returns when the route was removed, the instance is above the route's connection
// count, or the gateway stops. The caller holds the instance's lock file around the call.
#pragma once

namespace msgrelay::routing {

void RunRouteDispatchThread(unsigned routeNumber, unsigned instance);

}  // namespace msgrelay::routing
