// ThreadProcessCIMDReceive: the port a receiving CIMD route listens on for the SMSC's own
// connections (ReceivePort, bound to BindIP when set), and a ThreadProcessCIMDReceiveConnection
// for each connection it accepts, which lets the library read messages and status reports until
// the SMSC closes it. Each message reaches inbound processing through the receive callback
// before the library acknowledges it.
//
// Only the SMSC may deliver here: a connection is served when it comes from an address of the
// route's host (the host of its id, resolved) or one listed in the route's ReceiveAllowedIPs
// (items separated by "," or ";"; the UCP receive port's checks). Any other is closed at
// once and logged.
//
// The route thread owns the listener: it is started with the route's link block and stopped
// (listener and connections, each within a second) when the block ends.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routing/links/cimd/cimd_link_settings.h"

namespace msgrelay::routing::cimd_link {

class CimdReceiveServer {
public:
    CimdReceiveServer(std::string routeId, const CimdLinkSettings& settings);
    ~CimdReceiveServer();  // stops the listener and every connection, and joins them
    CimdReceiveServer(const CimdReceiveServer&) = delete;
    CimdReceiveServer& operator=(const CimdReceiveServer&) = delete;

private:
    void Listen();
    void Serve(int socket, const std::string& peer, std::atomic<bool>* done);
    void ReapConnections(bool all);

    const std::string routeId_;
    const CimdLinkSettings settings_;
    std::atomic<bool> stop_{false};
    std::thread listener_;
    std::mutex connectionsMutex_;
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections_;  // guarded by connectionsMutex_
};

}  // namespace msgrelay::routing::cimd_link
