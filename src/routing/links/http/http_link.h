// The link block a route thread runs for an "HTTP - host:port" route: it tests the path to the
// SMSC, then walks the outbound queue and sends each message this route takes as one HTTP GET
// request through the gateway's HTTP client, until the gateway stops, the route's settings
// change or the link fails (then the reconnect schedule, and the test again).
#pragma once

#include "routing/dispatch_context.h"

namespace msgrelay::routing::http_link {

// True when the route should be bound again (restart).
bool RunHttpLinkBlock(RouteThreadContext& context);

// The block of an "SDKLink - <name>" route and of the SDK link virtual SMSC (route number 0):
// the same requests, each to the server that [SDKLink] names for the message's recipient, with
// the route's own keys (the virtual SMSC's section is that of its id) for everything else.
bool RunSdkLinkBlock(RouteThreadContext& context);

}  // namespace msgrelay::routing::http_link
