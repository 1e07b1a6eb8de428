// Reading one complete request from a connection (pipelined, chunked or plain), under the
// server's limits and time-outs, its bytes taken from the budget all requests being read share
// (request_memory.h) as they arrive. Bytes that arrive past the end of a request are kept for the
// next call, so pipelined requests are answered in order.
#pragma once

#include <cstdint>
#include <string>

#include "servers/http/connection.h"
#include "servers/http/request.h"
#include "servers/http/request_framer.h"

namespace msgrelay::http {

struct ReadLimits {
    RequestLimits framing;
    uint64_t allRequestsBytes = 100ull * 1024 * 1024;  // what requests being read hold together
    uint64_t silenceMs = 180000;                       // no byte for this long ends the connection
    uint64_t headerMs = 30000;    // the header must be complete this long after its first byte
    uint64_t requestMs = 600000;  // ... and the whole request
};

// The server's limits: the fixed header limit, WebMaxBodySize, WebMaxRequestMemory,
// WebHeaderTimeout and WebRequestTimeout.
ReadLimits CurrentReadLimits();

struct ReadResult {
    enum class Kind {
        kRequest,  // `request` holds it
        kEnded,    // closed, silent, timed out or shut down: nothing to answer
        kRefused,  // malformed, too large or no memory left: answer `httpStatus` and close
    } kind = Kind::kEnded;
    HttpRequest request;
    int httpStatus = 0;
    int version = 11;  // of the refused request, when its request line was read
};

// `pipeline` holds the bytes left over from the previous request and receives those left
// over from this one.
ReadResult ReadRequest(Connection& connection, std::string& pipeline, const ReadLimits& limits);

}  // namespace msgrelay::http
