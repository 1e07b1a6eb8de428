// ThreadProcessUCPReceive and ThreadProcessCIMDReceive: the port a receiving UCP or CIMD route
// listens on for the SMSC's own connections (ReceivePort, bound to BindIP when set), and a
// ThreadProcess<protocol>ReceiveConnection for each connection it accepts, which the link's
// library serves until the SMSC closes it.
//
// Only the SMSC may deliver here: a connection is served when it comes from an address of the
// route's host (the host of its id, resolved) or one listed in the route's ReceiveAllowedIPs
// (items separated by "," or ";"). Any other is closed at once and logged.
//
// The route thread owns the listener: it is started with the route's link block and stopped
// (listener and connections, each within a second) when the block ends.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace msgrelay::routing {

// True when `peer` (a numeric address) is one of `allowed` (numeric addresses).
bool PeerAllowed(const std::string& peer, const std::vector<std::string>& allowed);

// The numeric addresses of `host` and the items of `extraList`.
std::vector<std::string> AllowedPeers(const std::string& host, const std::string& extraList);

struct SmscReceivePort {
    std::string protocol;  // "UCP", "CIMD": names the threads and the log lines
    std::string host;      // the route's SMSC, whose addresses may connect
    std::string bindIp;
    unsigned port = 0;
    std::string allowedIps;  // ReceiveAllowedIPs
};

// Lets the library read one accepted connection until the SMSC closes it or `stop` is set.
using SmscConnectionServer =
    std::function<void(int socket, const std::string& peer, const std::atomic<bool>& stop)>;

class SmscReceiveServer {
public:
    SmscReceiveServer(std::string routeId, SmscReceivePort port, SmscConnectionServer serve);
    ~SmscReceiveServer();  // stops the listener and every connection, and joins them
    SmscReceiveServer(const SmscReceiveServer&) = delete;
    SmscReceiveServer& operator=(const SmscReceiveServer&) = delete;

private:
    void Listen();
    void Serve(int socket, const std::string& peer, std::atomic<bool>* done);
    void ReapConnections(bool all);

    const std::string routeId_;
    const SmscReceivePort port_;
    const SmscConnectionServer serve_;
    const std::string listenSource_;
    const std::string connectionSource_;
    std::atomic<bool> stop_{false};
    std::thread listener_;
    std::mutex connectionsMutex_;
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections_;  // guarded by connectionsMutex_
};

}  // namespace msgrelay::routing
