// The link block a route thread runs for a "CIMD - host:port" route (smsc_link.h): one
// connection to the SMSC, CIMDConnect and the login of CIMDBind, then queue passes over it with the
// library reading what the SMSC sends in between, an alive (CIMDEnquireLink) after KeepAlive
// seconds of quiet, and the reconnect schedule after a failure; with Receive and a ReceivePort, the
// route's first instance also listens for the SMSC's own connections.
#pragma once

#include "routing/dispatch_context.h"

namespace msgrelay::routing::cimd_link {

// True when the route should be bound again (restart).
bool RunCimdLinkBlock(RouteThreadContext& context);

}  // namespace msgrelay::routing::cimd_link
