// A link as every library call names it: the caller's connected TCP socket and, for SMPP over
// TLS, the tlsshim session on it (nullptr for plain TCP).
#pragma once

#include "smpp/pdulink.h"

namespace msgrelay::smpp {

struct Link {
    int socket = -1;
    SslSession* tls = nullptr;
};

}  // namespace msgrelay::smpp
