// The SMPP server for client applications as the program starts it: the plain listener
// (SMPPPort) and, when TLS is available, the TLS listener (SMPPPortSSL), with the connection
// threads they start, the thread that answers refused logins, and pdulink's server callbacks.
#pragma once

#include <functional>
#include <string>

#include "servers/smpp/server_api.h"

namespace msgrelay::smppsrv {

struct SmppServerOptions {
    std::string banner;  // product title and version
    SmppServerApi api;   // pdulink's server calls
    SmppTlsCalls tls;    // tlsshim's calls; all null without TLS
    bool tlsAvailable = false;
    std::function<void(int socket)> publishPlain;  // see SmppListenerOptions::publish
    std::function<void(int socket)> publishTls;
};

// Registers the submission and activity callbacks with pdulink, removes the markers a previous
// run left behind and starts the threads. False when pdulink lacks a required call or the plain
// listener's thread could not be started. Call once.
bool StartSmppServer(SmppServerOptions options);

}  // namespace msgrelay::smppsrv
