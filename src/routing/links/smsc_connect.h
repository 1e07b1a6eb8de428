// The connection a UCP or CIMD route makes to its SMSC: from BindIP and LocalPort when set, with
// a bounded wait for the SMSC to accept, then blocking, as the libraries expect.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace msgrelay::routing {

struct SmscEndpoint {
    std::string protocol;  // "UCP", "CIMD": names the link in the failure texts
    std::string host;      // a name, an address or "[IPv6 address]"
    unsigned port = 0;
    std::string bindIp;      // "" for any
    unsigned localPort = 0;  // 0 for any
};

// A connected, blocking socket to the SMSC, or none and the failure text of the link table in
// `failure`.
platform::UniqueFd ConnectSmsc(const SmscEndpoint& endpoint, std::string* failure);

}  // namespace msgrelay::routing
