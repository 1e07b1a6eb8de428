// What every thread of the web server shares: tlsshim's calls, whether TLS is available, the
// port the TLS listener currently listens on (for the redirect to it), and the connections both
// listeners hold (with their caps). Created once by StartHttpServer and alive until the process
// ends.
#pragma once

#include <atomic>

#include "servers/http/connection.h"
#include "servers/shared/connection_gate.h"

namespace msgrelay::http {

struct ServerContext {
    TlsCalls tls;
    bool tlsAvailable = false;         // tlsshim loaded and initialised
    std::atomic<unsigned> tlsPort{0};  // 0 while no TLS listener listens
    servers::ConnectionGate connections{"ThreadListenForConnections", "web"};
};

}  // namespace msgrelay::http
