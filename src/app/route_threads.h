// The per-route dispatch threads: one for each transmitter or receiver of each configured route.
//
// Each thread holds its lock file STATS/ROUTE-n-t.LCK (n the route's "Modem<n>" key, t the
// thread's number within the route) locked for its whole life. The lock is taken here, before
// the thread starts, and handed to it, so two scans can never start the same route thread twice
// and a thread whose lock is still held (by this or another process) is left alone.
#pragma once

#include <functional>
#include <string>

#include "app/gateway_state.h"
#include "platform/files.h"

namespace msgrelay::app {

// What a route thread is given: its argument text ("lock path,route number,thread number") and
// its held lock file.
struct RouteThreadStart {
    std::string argument;
    unsigned routeNumber = 0;
    unsigned threadNumber = 0;
    platform::LockFile lock;
};

// The route thread body; the default runs the dispatch loop of the route (see
// ThreadProcessModem). Tests replace it.
using RouteThreadBody = std::function<void(RouteThreadStart)>;

// Starts the route threads that are not running. At start-up every key Modem1 to Modem201 is
// looked at (gaps skipped); later calls stop at the first missing key. Returns the number of
// threads started.
unsigned StartRouteThreads(bool atStartup, GatewayState& state, const RouteThreadBody& body = {});

// Starts the thread of the SDK link virtual SMSC (route number 0, lock ROUTE-0-1.LCK) unless
// it runs. False when it was not started.
bool StartVirtualSmscThread();

// The dispatch thread of a route: runs routing's dispatch loop for the route and instance
// while holding the instance's lock, then deletes the lock file.
void ThreadProcessModem(RouteThreadStart start);

// TransmitterCount or ReceiverCount of a route: an empty value, or one not starting with a
// digit, counts as 1; more than routing::kMaxConnectionsPerRoute counts as that many.
unsigned RouteThreadCountValue(const std::string& value);

}  // namespace msgrelay::app
