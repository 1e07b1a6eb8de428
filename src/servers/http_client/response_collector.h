// Collects what libcurl delivers of one response into an HttpResponse: the header block of the
// final response (an interim 1xx block, a proxy's CONNECT answer and chunked trailers are left
// out) and the body, de-chunked by libcurl. Refuses to grow past its limit, so a server that
// sends without end costs at most that much memory.
#pragma once

#include <cstddef>
#include <string>

#include "servers/http_client/http_response.h"

namespace msgrelay::http_client {

class ResponseCollector {
public:
    explicit ResponseCollector(size_t limit) : limit_(limit) {}

    // libcurl's header and write callbacks; `userdata` is the collector.
    static size_t OnHeader(char* data, size_t size, size_t count, void* userdata);
    static size_t OnBody(char* data, size_t size, size_t count, void* userdata);

    // True when the response outgrew the limit (the transfer was stopped).
    bool TooLarge() const { return tooLarge_; }
    // True when a complete header block arrived.
    bool HaveHeaders() const { return headersComplete_; }

    // The response: headers as received, then the body.
    void MoveInto(HttpResponse& response, int status, const char* contentType);

private:
    bool Fits(size_t more);

    size_t limit_;
    std::string headers_;
    bool headersComplete_ = false;
    std::string body_;
    bool tooLarge_ = false;
};

}  // namespace msgrelay::http_client
