// WaitReadable: the one wait of the client's readers on a socket, plain or TLS.
#pragma once

#include "tlsshim/tlsshim.h"

namespace msgrelay::http_client {

// 1 when `socket` is readable, or at once when `session` (may be null) holds decrypted data;
// 0 when `seconds` passed first or the gateway is shutting down; -1 on an error of the
// socket or the session. Waits in one-second slices, so a shutdown ends it within a second.
int WaitReadable(int socket, SslSession* session, unsigned seconds);

}  // namespace msgrelay::http_client
