// tlsshim as the SMPP library sees it: libtlsshim.so, loaded once at first use from the
// directory that holds libpdulink.so (or, when that cannot be told, the program's directory).
// TLS is available only when all eleven entry points resolve and sslInitLib reports success;
// otherwise the library is closed again and every link is treated as plain TCP.
#pragma once

#include "smpp/pdulink.h"

namespace msgrelay::smpp {

// The resolved entry points of tlsshim (signatures as in src/tlsshim/tlsshim.h).
struct TlsApi {
    int (*sslInitLib)();
    void (*sslTermLib)();
    int (*sslServerCertExists)();
    int (*sslSignedCertExists)();
    int (*sslGenerateCertificate)(const char*, unsigned, char*, unsigned);
    SslSession* (*sslInitSession)(int, const char*, unsigned, char*, unsigned);
    SslSession* (*sslAcceptSession)(int, char*, unsigned);
    int (*sslSend)(SslSession*, const void*, int);
    int (*sslRecv)(SslSession*, void*, int);
    int (*sslDataPending)(SslSession*);
    void (*sslFreeSession)(SslSession*);
};

// The loaded entry points, or nullptr when TLS is not available. The first call loads the
// library (thread-safe); later calls return the same answer.
const TlsApi* LoadedTls();

}  // namespace msgrelay::smpp
