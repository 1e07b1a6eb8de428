// The web server as the program starts it: the plain listener ("ThreadListenForConnections")
// and, when a server certificate is installed, the TLS listener
// ("ThreadLsitenForSSLConnections"), with the connection threads they start. Everything else
// about the server (its address lists, the login, the handlers) is read from the settings as
// requests arrive.
#pragma once

#include <functional>
#include <string>

#include "servers/http/connection.h"

namespace msgrelay::http {

struct HttpServerOptions {
    std::string banner;         // product title and version
    TlsCalls tls;               // tlsshim's calls; all null without TLS
    bool tlsAvailable = false;  // tlsshim loaded and initialised
    bool tlsServer = false;     // ... and a server certificate installed: start the TLS listener
    std::function<void(int socket)> publishPlain;  // see ListenerOptions::publish
    std::function<void(int socket)> publishTls;
};

// Starts the listeners. False when the plain listener's thread could not be started (the
// program cannot run without it). Call once.
bool StartHttpServer(HttpServerOptions options);

// The address lists in use would let only loopback peers in (WebAuth off, no Allowed entry in
// [IPRestrictions]): the sentence start-up says then, or "" when they would not.
std::string LoopbackOnlyNotice();

}  // namespace msgrelay::http
