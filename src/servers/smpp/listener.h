// The listening threads of the SMPP server: "ThreadListenForSMPPConnections" on SMPPPort and
// "ThreadListenForSSLSMPPConnections" on SMPPPortSSL (none while the key is empty or 0).
//
// A listener opens its port (bound to IPAddress when that is set and can be bound, else to every
// address) and tries again every 5 seconds while it cannot, raising the once-a-day alert
// (SMPPSOCKET.ERR / SSLSMPPSOCKET.ERR). It reads its port setting again at least every 15
// seconds and after every connection, and moves to a new port without a restart. It starts one
// thread per accepted connection. It owns its socket; the program is handed a duplicate (to
// report the port and, at shutdown, to shut it down, which stops the listener at once).
#pragma once

#include <functional>
#include <string>

#include "servers/smpp/server_context.h"

namespace msgrelay::smppsrv {

struct SmppListenerOptions {
    bool tls = false;
    std::string banner;  // product title and version, for the alert text
    // Receives a duplicate of each socket the listener starts listening on (the receiver owns
    // it), or -1 once when the first attempt found no port or failed.
    std::function<void(int socket)> publish;
};

void RunSmppListener(const SmppListenerOptions& options, SmppServerContext& server);

// SMPPPort or SMPPPortSSL; 0 when empty, 0 or not a port.
unsigned ConfiguredSmppPort(bool tls);

}  // namespace msgrelay::smppsrv
