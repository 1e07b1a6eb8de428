/*
 * Starts the SMPP server once. It registers pdulink's callbacks, clears the markers a previous run
 * left, builds the shared Server and starts the listener and rejection threads. The thread lambdas
 * capture nothing and reach the Server through the function's static pointer, so it is
 * heap-allocated and kept.
 */
#include "servers/smpp/smpp_server.h"

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "servers/smpp/active_connections.h"
#include "servers/smpp/listener.h"
#include "servers/smpp/marker_files.h"
#include "servers/smpp/submission.h"

namespace msgrelay::smppsrv {
namespace {

// Shared by the listeners and every connection thread for the life of the process: connection
// threads may still run while shutdown waits for them.
struct Server {
    Server(const SmppServerApi& api, const SmppTlsCalls& tls) : context(api, tls) {}
    SmppServerContext context;
    SmppListenerOptions plain;
    SmppListenerOptions tls;
};

}  // namespace

bool StartSmppServer(SmppServerOptions options) {
    static Server* server = nullptr;
    // A second call, or an api table missing a required call, returns false before anything is
    // registered.
    if (server != nullptr || !options.api.Loaded()) {
        return false;
    }
    options.api.setReceiveCallback(SubmissionCallback);
    if (options.api.setActivityCallback != nullptr) {
        options.api.setActivityCallback(ServerActivityCallback);
    }
    RemoveStaleMarkers();
    server = new Server(options.api, options.tls);  // never freed: see Server
    server->plain = SmppListenerOptions{false, options.banner, std::move(options.publishPlain)};
    server->tls = SmppListenerOptions{true, options.banner, std::move(options.publishTls)};

    // Only this thread's failure fails the start. The server pointer is already set by then, so
    // any later call still returns false.
    if (!StartWorkerThread("ThreadListenForSMPPConnections",
                           [] { RunSmppListener(server->plain, server->context); })) {
        return false;
    }
    // The TLS listener needs both the caller's flag and both tlsshim calls. Neither its start nor
    // the rejection thread's is checked.
    if (options.tlsAvailable && options.tls.Available()) {
        StartWorkerThread("ThreadListenForSSLSMPPConnections",
                          [] { RunSmppListener(server->tls, server->context); });
    }
    StartWorkerThread("ThreadRejectSMPPLogins", [] { server->context.rejections.Run(); });
    return true;
}

}  // namespace msgrelay::smppsrv
