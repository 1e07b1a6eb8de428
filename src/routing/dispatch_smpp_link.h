// The link blocks a route thread runs: the SMPP block (connections per route, connecting with
// back-off, the pass loop, unbinding), and the block of a link type this build cannot drive yet.
#pragma once

#include <string>

#include "routing/dispatch_context.h"

namespace msgrelay::routing {

// Runs the SMPP link of the route until the gateway stops, a restart is due or the instance is
// not needed. True when the route should be bound again (restart).
bool RunSmppLinkBlock(RouteThreadContext& context);

// A link type without a driver: every connection attempt fails with `failureText` on the
// reconnect schedule (never a busy loop), so backup routes and status pages see the route down.
bool RunUnavailableLinkBlock(RouteThreadContext& context, const std::string& failureText);

}  // namespace msgrelay::routing
