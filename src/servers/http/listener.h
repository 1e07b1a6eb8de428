// The listening threads of the web server, one for the plain port (WebPort, default 8800) and
// one for the TLS port (WebPortSSL; none while it is empty or 0), and the thread each accepted
// connection runs on.
//
// A listener opens its port (bound to IPAddress when that is one of this host's addresses or a
// loopback address, otherwise to every address) and retries every 5 seconds while it cannot,
// raising an alert once per run of failures. It reads its port setting again at least every 15
// seconds and moves to a new port without a restart. It owns its socket; the program is handed
// a duplicate of it (to report the port and, at shutdown, to shut it down, which stops the
// listener at once).
#pragma once

#include <functional>
#include <string>

#include "servers/http/idle_connections.h"
#include "servers/http/server_context.h"

namespace msgrelay::http {

struct ListenerOptions {
    bool tls = false;
    std::string banner;  // product title and version, for the alert text
    // Receives a duplicate of each socket the listener starts listening on (the receiver owns
    // it), or -1 once when the first attempt failed.
    std::function<void(int socket)> publish;
};

void RunListener(const ListenerOptions& options, ServerContext& server, IdleConnectionList& idle);

// The port setting as the listener reads it: WebPort (empty or 0: 8800) or WebPortSSL (empty or
// 0: none).
unsigned ConfiguredPort(bool tls);

}  // namespace msgrelay::http
