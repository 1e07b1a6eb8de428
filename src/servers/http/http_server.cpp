/*
 * Starts the web server once. It builds the process-wide Server holding the shared context, the
 * idle-connection list and both listeners' options, loads the address lists, and launches the
 * plain listener thread and, when TLS is possible, the TLS one. It also words the start-up warning
 * given when the settings would admit only loopback peers.
 */
#include "servers/http/http_server.h"

#include <memory>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "servers/http/address_lists.h"
#include "servers/http/idle_connections.h"
#include "servers/http/listener.h"
#include "servers/http/server_context.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {
namespace {

// Shared by the listeners and every connection thread for the life of the process: connection
// threads may still run while shutdown waits for them.
struct Server {
    ServerContext context;
    IdleConnectionList idle;
    ListenerOptions plain;
    ListenerOptions tls;
};

}  // namespace

bool StartHttpServer(HttpServerOptions options) {
    // A second call finds the server already built and returns false without starting anything.
    static Server* server = nullptr;
    if (server != nullptr) {
        return false;
    }
    server = new Server();  // never freed: see Server
    server->context.tls = options.tls;
    // TLS counts as available only when the caller says so and all five tlsshim calls are bound.
    server->context.tlsAvailable = options.tlsAvailable && options.tls.Available();
    server->plain = ListenerOptions{false, options.banner, std::move(options.publishPlain)};
    server->tls = ListenerOptions{true, options.banner, std::move(options.publishTls)};
    LoadAllowedList();
    LoadBlockedList();

    // The lambdas capture nothing: they reach the function-local static `server` directly.
    if (!StartWorkerThread("ThreadListenForConnections",
                           [] { RunListener(server->plain, server->context, server->idle); })) {
        return false;
    }
    if (options.tlsServer && server->context.tlsAvailable) {
        // A failure to start the TLS listener is not reported, and the plain server runs without
        // it.
        StartWorkerThread("ThreadLsitenForSSLConnections",
                          [] { RunListener(server->tls, server->context, server->idle); });
    }
    return true;
}

std::string LoopbackOnlyNotice() {
    const bool webAuth = IsTrueSetting(GatewaySetting(HttpKey("WebAuth")));
    if (!LoopbackOnly(*CurrentAddressLists(), webAuth)) {
        return {};
    }
    return "the web server answers loopback addresses only (127.0.0.0/8): WebAuth is off and "
           "[IPRestrictions] allows no address (Blocked entries alone do not open it); list "
           "addresses as Allowed1, Allowed2, ... or turn WebAuth on to open it";
}

}  // namespace msgrelay::http
