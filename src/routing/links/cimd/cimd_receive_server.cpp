/*
 * Serves the connections an SMSC opens to a CIMD route's ReceivePort. The shared SmscReceiveServer
 * accepts each connection and runs Serve on it; Serve hands the socket to the library and keeps
 * yielding until the connection ends.
 */
#include "routing/links/cimd/cimd_receive_server.h"

#include <utility>

#include "core/lifecycle.h"
#include "routing/links/cimd/cimd_api.h"

namespace msgrelay::routing::cimd_link {
namespace {

SmscReceivePort PortOf(const CimdLinkSettings& s) {
    return SmscReceivePort{"CIMD", s.host, s.bindIp, s.receivePort, s.receiveAllowedIps};
}

void Serve(const std::string& routeId, int fd, const std::string& peer,
           const std::atomic<bool>& stop) {
    const CimdApi& api = GetCimdApi();
    const char* route = routeId.c_str();
    api.connect(route, fd, peer.c_str(), 0);
    // The loop ends on the stop flag, on shutdown, when the link status is 0, or when yield
    // reports the link lost.
    while (!stop && !ShutdownRequested() && api.checkLinkStatus(route, fd) != 0) {
        if (api.yield(route, fd, 1) == TELLINK_LINK_LOST) {
            break;
        }
    }
}

}  // namespace

CimdReceiveServer::CimdReceiveServer(std::string routeId, const CimdLinkSettings& settings)
    : server_(routeId, PortOf(settings),
              [routeId](int fd, const std::string& peer, const std::atomic<bool>& stop) {
                  Serve(routeId, fd, peer, stop);
              }) {}

}  // namespace msgrelay::routing::cimd_link
