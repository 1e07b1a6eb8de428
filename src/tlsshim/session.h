// One TLS session over a caller's socket: the handle behind SslSession*.
#pragma once

#include "tlsshim/openssl_util.h"
#include "tlsshim/tlsshim.h"

struct SslSession {
    msgrelay::tlsshim::SslPtr ssl;
    int fd = -1;
    bool failed = false;  // a fatal error was seen: no more I/O, and no close notify at the end
};
