// The receive port of a CIMD route (smsc_receive_server.h): connections the SMSC opens to
// ReceivePort, served by the CIMD library, each message reaching inbound processing through the
// receive callback before the library acknowledges it.
#pragma once

#include <string>

#include "routing/links/cimd/cimd_link_settings.h"
#include "routing/links/smsc_receive_server.h"

namespace msgrelay::routing::cimd_link {

class CimdReceiveServer {
public:
    CimdReceiveServer(std::string routeId, const CimdLinkSettings& settings);

private:
    SmscReceiveServer server_;
};

}  // namespace msgrelay::routing::cimd_link
