// The link block a route thread runs for a GSM modem route: a device path ("/dev/ttyUSB0",
// "/dev/serial/by-id/...") or an IP modem ("IPModem - host:port"). The modem is opened and
// initialised (modem_session.h), then queue passes (modem_pass.h) alternate with the receive
// poll and a short listen for the modem's indications; a modem that fails its test or keeps
// failing messages is closed and opened again on the reconnect schedule. Route ids naming a
// Windows TAPI modem fail at once: there is no TAPI here.
#pragma once

#include "routing/dispatch_context.h"

namespace msgrelay::routing::modem_link {

// True when the route should be bound again (restart).
bool RunModemLinkBlock(RouteThreadContext& context);

// "Modem Failure -- TAPI modem \"<name>\" is not available on this system", the text start-up
// and `msgrelay check` give for a route id that names neither a device nor an IP modem.
std::string TapiUnavailableText(std::string_view routeId);

}  // namespace msgrelay::routing::modem_link
