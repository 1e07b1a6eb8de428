// The receive port of a UCP route (smsc_receive_server.h): connections the SMSC opens to
// ReceivePort, served by the UCP library, each message reaching inbound processing through the
// receive callback before the library acknowledges it.
#pragma once

#include <string>

#include "routing/links/smsc_receive_server.h"
#include "routing/links/ucp/ucp_link_settings.h"

namespace msgrelay::routing::ucp_link {

using routing::AllowedPeers;
using routing::PeerAllowed;

class UcpReceiveServer {
public:
    UcpReceiveServer(std::string routeId, const UcpLinkSettings& settings);

private:
    SmscReceiveServer server_;
};

}  // namespace msgrelay::routing::ucp_link
