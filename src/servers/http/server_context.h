// What every thread of the web server shares: tlsshim's calls, whether TLS is available, and the
// port the TLS listener currently listens on (for the redirect to it). Created once by
// StartHttpServer and alive until the process ends.
#pragma once

#include <atomic>

#include "servers/http/connection.h"

namespace msgrelay::http {

struct ServerContext {
    TlsCalls tls;
    bool tlsAvailable = false;         // tlsshim loaded and initialised
    std::atomic<unsigned> tlsPort{0};  // 0 while no TLS listener listens
};

}  // namespace msgrelay::http
