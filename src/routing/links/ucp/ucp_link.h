// The link block a route thread runs for a "UCP - host:port" route (smsc_link.h): one
// connection to the SMSC, UCPConnect and the login of UCPBind, then queue passes over it with the
// library reading what the SMSC sends in between, an alert (UCPEnquireLink) after KeepAlive seconds
// of quiet, and the reconnect schedule after a failure; with Receive and a ReceivePort, the route's
// first instance also listens for the SMSC's own connections.
#pragma once

#include "routing/dispatch_context.h"

namespace msgrelay::routing::ucp_link {

// True when the route should be bound again (restart).
bool RunUcpLinkBlock(RouteThreadContext& context);

}  // namespace msgrelay::routing::ucp_link
