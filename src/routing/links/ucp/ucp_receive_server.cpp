/*
 * Builds a UCP receive port on the generic SMSC receive server. The route's settings give the
 * address, port and allowed peers. Each accepted socket goes to Serve, where the UCP library
 * drives that connection until it drops or a stop is asked.
 */
#include "routing/links/ucp/ucp_receive_server.h"

#include <utility>

#include "core/lifecycle.h"
#include "routing/links/ucp/ucp_api.h"

namespace msgrelay::routing::ucp_link {
namespace {

SmscReceivePort PortOf(const UcpLinkSettings& s) {
    return SmscReceivePort{"UCP", s.host, s.bindIp, s.receivePort, s.receiveAllowedIps};
}

void Serve(const std::string& routeId, int fd, const std::string& peer,
           const std::atomic<bool>& stop) {
    const UcpApi& api = GetUcpApi();
    const char* route = routeId.c_str();
    api.connect(fd, route, peer.c_str(), 0);
    // The connection ends on a stop request, a shutdown, a link status of 0, or a lost link
    // reported by yield.
    while (!stop && !ShutdownRequested() && api.checkLinkStatus(fd, route) != 0) {
        if (api.yield(fd, route, 1) == EMILINK_LINK_LOST) {
            break;
        }
    }
}

}  // namespace

UcpReceiveServer::UcpReceiveServer(std::string routeId, const UcpLinkSettings& settings)
    : server_(routeId, PortOf(settings),
              [routeId](int fd, const std::string& peer, const std::atomic<bool>& stop) {
                  Serve(routeId, fd, peer, stop);
              }) {}

}  // namespace msgrelay::routing::ucp_link
