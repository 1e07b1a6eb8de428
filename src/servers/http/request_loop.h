// One connection from its first request to its end: each request is read whole, checked (TLS
// redirect, address lists, login) and handed to the handler its path selects; the connection
// stays open while the requests ask for it and EnableKeepAlive allows it.
#pragma once

#include "servers/http/connection.h"
#include "servers/http/server_context.h"

namespace msgrelay::http {

void ServeConnection(Connection& connection, const ServerContext& server);

}  // namespace msgrelay::http
