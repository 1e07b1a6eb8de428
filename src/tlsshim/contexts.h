// The library's shared state: one client context (the trust settings every outgoing session
// starts from) and one server context (the installed certificate). Both are handed out as
// shared snapshots under a mutex, so a certificate generated at run time replaces the server
// context while sessions made from the old one carry on (each SSL keeps its own reference).
#pragma once

#include <string>

#include "tlsshim/openssl_util.h"
#include "tlsshim/server_certificate.h"

namespace msgrelay::tlsshim {

// sslInitLib and sslTermLib: build the contexts from the settings and the installed
// certificate (a second call while initialised changes nothing), and drop them again.
int InitLibrary();
void TermLibrary();

// Context for a new client session. Null, with the reason in `error`, before sslInitLib, or
// for a session that verifies its peer when the trust store could not be loaded.
SharedSslCtx ClientContext(bool verifying, std::string& error);

// Context for a new server session. When none is loaded yet the installed certificate is
// tried again, since the operator may have copied one in since start-up. Null with `error`.
SharedSslCtx ServerContext(std::string& error);

// A server context serving `credentials`. Null with `error`.
SslCtxPtr NewServerContext(const ServerCredentials& credentials, std::string& error);

// Puts `context` in service for the sessions accepted from now on. Ignored while the library
// is not initialised (sslInitLib loads the installed certificate itself).
void InstallServerContext(SharedSslCtx context);

// [SMSGW] TLSVerifyPeer, read at each call so an edit applies to the next session.
bool VerifyPeerSetting();

}  // namespace msgrelay::tlsshim
