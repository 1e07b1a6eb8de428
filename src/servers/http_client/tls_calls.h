// The TLS library's session calls the response reader uses on a caller's TLS connection.
// tlsshim is loaded at run time by start-up, which hands its entry points over here once;
// until then (or when TLS is not available) a TLS session cannot be read.
#pragma once

#include "tlsshim/tlsshim.h"

namespace msgrelay::http_client {

struct ClientTlsCalls {
    int (*recv)(SslSession* session, void* buffer, int length) = nullptr;
    int (*dataPending)(SslSession* session) = nullptr;
};

// Installs the calls (both must be set; otherwise they are cleared). Called once at start-up
// before any reader runs.
void SetClientTlsCalls(const ClientTlsCalls& calls);
// The installed calls, or null when none are.
const ClientTlsCalls* InstalledTlsCalls();

}  // namespace msgrelay::http_client
