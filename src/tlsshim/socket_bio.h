// The transport under every TLS session: a BIO over the caller's socket that never raises
// SIGPIPE (sends use MSG_NOSIGNAL, so a write to a closed peer fails with EPIPE instead of
// killing the process) and never closes the socket, which stays the caller's to close.
#pragma once

#include <openssl/bio.h>

namespace msgrelay::tlsshim {

// A new BIO reading and writing `fd`, or null when out of memory.
BIO* NewSocketBio(int fd);

// With `noWait` the BIO's sends no longer block on a full socket buffer: used for the one
// close notify sent when a session ends, which must not hang on a peer that stopped reading.
void SetSocketBioNoWait(BIO* bio, bool noWait);

}  // namespace msgrelay::tlsshim
