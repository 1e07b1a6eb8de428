/*
 * Runs a web listener on one port and turns each accepted socket into a served connection.
 * RunListener sets up the shared PortListener with the port and bind address read from the
 * settings, its log texts and its callbacks. Its accepted callback calls HandOff, which admits the
 * connection against the current caps, refuses it with a 503 when over them, and otherwise passes
 * a plain socket to an idle connection thread or starts a new thread. Plain threads can loop
 * through the idle list to serve further connections; TLS threads accept their session and serve
 * one connection.
 */
#include "servers/http/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/unique_fd.h"
#include "servers/shared/address_pattern.h"
#include "servers/shared/connection_priority.h"
#include "servers/shared/port_listener.h"
#include "servers/http/local_host.h"
#include "servers/http/request_loop.h"
#include "servers/http/response_counts.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {

using servers::ParseDottedAddress;
using servers::IsLoopbackAddress;
namespace {

constexpr unsigned kDefaultWebPort = 8800;

const char* Source(bool tls) {
    return tls ? "ThreadListenForSSLConnections" : "ThreadListenForConnections";
}

// IPAddress when it is one of this host's addresses (or a loopback address); else any.
in_addr BindAddress() {
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    // The setting is used only when it parses as a dotted address and is either loopback or one of
    // this host's own addresses. Otherwise the listener binds to every interface; for example, an
    // IPAddress not assigned to this host gives INADDR_ANY.
    const std::string configured = GatewaySetting(HttpKey("IPAddress"), {}, 100);
    if (configured.empty() || !ParseDottedAddress(configured)) {
        return address;
    }
    bool local = IsLoopbackAddress(configured);
    for (const std::string& own : HostAddresses()) {
        local = local || strcasecmp(own.c_str(), configured.c_str()) == 0;
    }
    if (local) {
        inet_pton(AF_INET, configured.c_str(), &address);
    }
    return address;
}

using Ticket = servers::ConnectionGate::Ticket;

void RunPlainConnection(int socket, Ticket ticket, ServerContext& server,
                        IdleConnectionList& idle) {
    servers::LowerConnectionThreadPriority();
    for (;;) {
        {
            // The Connection lives in its own block, so its destructor closes the socket
            // gracefully and gives up its ticket before this thread parks on the idle list.
            Connection connection(platform::UniqueFd(socket), nullptr, &server.tls,
                                  std::move(ticket));
            ServeConnection(connection, server);
        }
        if (ShutdownRequested() || !Settings()->enableThreadPool) {
            return;
        }
        // The next socket and its ticket come from the listener's Offer, and -1 ends the thread.
        socket = idle.Wait(IdleConnectionList::kWaitMs, &ticket);
        if (socket < 0) {
            return;
        }
    }
}

void RunTlsConnection(int socket, Ticket ticket, ServerContext& server) {
    servers::LowerConnectionThreadPriority();
    char error[2048] = {};
    // The TLS accept runs here on the connection thread, not on the listener thread.
    SslSession* session = server.tls.accept(socket, error, sizeof error);
    if (session == nullptr) {
        DebugLog("ThreadProcessSSLConnection", error);
        // On failure the raw socket is closed directly, because no Connection exists yet to close
        // it.
        close(socket);
        return;
    }
    Connection connection(platform::UniqueFd(socket), session, &server.tls, std::move(ticket));
    ServeConnection(connection, server);
}

// WebMaxConnections and WebMaxConnectionsPerAddress, within the descriptor limit.
servers::ConnectionCaps CurrentCaps() {
    servers::ConnectionCaps caps;
    // These are read for every accepted connection, so changed caps apply to the next one. A value
    // that is not positive leaves that cap at its default.
    const long total = ParseNumberSetting(GatewaySetting(HttpKey("WebMaxConnections")));
    const long perAddress =
        ParseNumberSetting(GatewaySetting(HttpKey("WebMaxConnectionsPerAddress")));
    if (total > 0) {
        caps.total = static_cast<size_t>(total);
    }
    if (perAddress > 0) {
        caps.perAddress = static_cast<size_t>(perAddress);
    }
    return servers::CapsWithinDescriptors(caps, servers::DescriptorLimit(), 1);
}

// A connection past the caps: a short answer if the socket takes it at once, then closed.
void RefuseBusy(int socket) {
    static constexpr char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    // MSG_DONTWAIT keeps the listener from blocking on a full socket. Whether the answer went out
    // is not checked, but it is counted all the same.
    [[maybe_unused]] const ssize_t sent =
        send(socket, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    CountResponse(kBusy);
    close(socket);
}

void HandOff(int socket, const std::string& peer, bool tls, ServerContext& server,
             IdleConnectionList& idle) {
    Ticket ticket = server.connections.Admit(peer, CurrentCaps());
    // A falsy ticket means a cap was reached, so the connection is turned away.
    if (!ticket) {
        RefuseBusy(socket);
        return;
    }
    // TLS sockets never go to waiting threads, which serve only plain connections. Offer takes the
    // ticket only when a waiter is present; when it returns false, the ticket stays here for the
    // new thread.
    if (!tls && Settings()->enableThreadPool && idle.Offer(socket, &ticket)) {
        return;
    }
    // The thread's body must be copyable: the ticket travels in a shared holder.
    auto held = std::make_shared<Ticket>(std::move(ticket));
    const bool started =
        tls ? StartWorkerThread(
                  "ThreadProcessSSLConnection",
                  [socket, held, &server] { RunTlsConnection(socket, std::move(*held), server); })
            : StartWorkerThread("ThreadProcessConnection", [socket, held, &server, &idle] {
                  RunPlainConnection(socket, std::move(*held), server, idle);
              });
    if (!started) {
        DebugLog(Source(tls), "Error starting thread");
        // Not a graceful close: that could hold the listener for a minute.
        held->Release();
        close(socket);
    }
}

}  // namespace

unsigned ConfiguredPort(bool tls) {
    const long port =
        ParseNumberSetting(GatewaySetting(tls ? HttpKey("WebPortSSL") : HttpKey("WebPort")));
    // A missing or out-of-range WebPort falls back to 8800; the TLS port has no default and gives
    // 0.
    if (port <= 0 || port > 65535) {
        return tls ? 0 : kDefaultWebPort;
    }
    return static_cast<unsigned>(port);
}

void RunListener(const ListenerOptions& options, ServerContext& server, IdleConnectionList& idle) {
    const bool tls = options.tls;
    servers::PortListener listener;
    listener.source = Source(tls);
    listener.socketErrorText = "Error opening web socket";
    listener.movingFormat = tls ? "Closing SSL port %u, opening SSL port %u"
                                : "Closing web port %u, opening web port %u";
    listener.traceAccept = !tls;
    // The port is passed as a function, so the PortListener reads it from the settings each time
    // it asks.
    listener.configuredPort = [tls] { return ConfiguredPort(tls); };
    listener.bindAddress = BindAddress;
    listener.publish = options.publish;
    // This captures `options` by reference; the ListenerOptions passed in by StartHttpServer
    // belong to its never-freed Server.
    listener.openFailed = [&options, tls](unsigned port) {
        char text[256];
        snprintf(text, sizeof text,
                 tls ? "%s not started, unable to allocate SSL port %u"
                     : "%s not started, unable to allocate web port %u",
                 options.banner.c_str(), port);
        DebugLog(Source(tls), text);
        ReportEventAlert(platform::kEventError, text);
    };
    // Only the TLS listener publishes its open port into the shared context, and it resets the
    // port to 0 when closing.
    if (tls) {
        // The SSL redirect names the port that is open now.
        listener.opened = [&server](unsigned port) { server.tlsPort.store(port); };
        listener.closed = [&server] { server.tlsPort.store(0); };
    }
    // HandOff runs on the listener thread for every accepted socket, so it only admits, refuses or
    // passes the socket on.
    listener.accepted = [tls, &server, &idle](int socket, const std::string& peer) {
        HandOff(socket, peer, tls, server, idle);
    };
    servers::RunPortListener(listener);
}

}  // namespace msgrelay::http
