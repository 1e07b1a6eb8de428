// The long-lived threads of the gateway, started in a fixed order: first the listeners, the
// counter flush and the queue cache (before the service announces itself), then everything
// else, ending with the route threads.
//
// A thread whose subsystem has not landed yet runs an idle loop that registers, counts itself
// in ActiveThreadCount and leaves at shutdown, so the plan, the counts and the shutdown order
// are already those of the full gateway.
#pragma once

#include "app/gateway_state.h"

namespace msgrelay::app {

// Rows 1 to 6: listeners, counter flush, queue cache. False when the first listener thread
// could not be started (start-up fails then).
bool StartEarlyThreads(GatewayState& state);

// Rows 7 to 18: local routing, MMS notifications over IP, inbound SMS and receipts, inbound MMS,
// alert scanner, bulk and delay queues, queue limits, two-way MMS. The route threads follow.
void StartLateThreads(GatewayState& state);

// The number of extra inbound thread pairs: 2WaySMSThreadCount, or when it is empty and
// ReceiveSMSCommand1 is set, kDefaultTwoWayThreadCount.
unsigned TwoWaySmsThreadCount();
inline constexpr unsigned kDefaultTwoWayThreadCount = 4;

}  // namespace msgrelay::app
