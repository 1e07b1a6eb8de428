// HttpResponseWait: reads one complete HTTP response from a connection the caller opened and
// sent a request on (plain, or TLS through the TLS library's session). Framing is the HTTP
// parser's (http-parser): chunked, Content-Length, or up to the close of the connection; 1xx
// interim responses are skipped, 204 and 304 end at their headers. The time-out restarts
// whenever bytes arrive. The body is bounded by HttpClientMaxResponseSize.
//
// Debug lines go to the debug log under "HttpResponseWait".
#pragma once

#include <cstddef>

#include "servers/http_client/http_response.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::http_client {

// Reads from `socket` (through `session` when not null) until a whole response is in
// `response`: then returns its total length (headers and de-chunked body). With `headerOnly`
// the response ends with its headers (the answer to a HEAD). 0 when the time-out passed with
// no data, the connection failed or closed early, the response was malformed or too large, or
// the gateway is shutting down; `response` is cleared then.
size_t HttpResponseWait(int socket, SslSession* session, HttpResponse* response, bool headerOnly,
                        unsigned timeoutSeconds);

}  // namespace msgrelay::http_client
