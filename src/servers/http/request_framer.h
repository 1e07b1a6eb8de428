// Where one HTTP request ends, and its body without chunk framing. The framing itself (request
// line, header fields, Content-Length, chunked transfer coding) is Boost.Beast's request parser,
// run over memory; this class feeds it, keeps the header bytes exactly as received and collects
// the body.
//
// Limits are checked before anything is kept: a header larger than `maxHeaderBytes` is refused
// as soon as that many bytes arrived without its end, and a Content-Length or a chunk size that
// would take the body past `maxBodyBytes` is refused when it is read, before a byte of that body
// is stored (sizes are 64-bit and overflow is an error). A body takes memory only as its bytes
// arrive. A Transfer-Encoding other than chunked alone is refused: any other list would leave
// the body unframed, to be read as the next request. A refusal names the HTTP status to answer
// with (400 malformed, 413 too large) and a reason for the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "servers/http/request.h"

namespace msgrelay::http {

struct RequestLimits {
    size_t maxHeaderBytes = 64 * 1024;
    uint64_t maxBodyBytes = 10 * 1024 * 1024;
};

class RequestFramer {
public:
    enum class Status { kNeedMore, kComplete, kRefused };
    struct Result {
        Status status = Status::kNeedMore;
        size_t used = 0;          // bytes of the input taken; the caller drops them
        int httpStatus = 0;       // kRefused: 400 or 413
        const char* reason = "";  // kRefused: why, for the log
    };

    explicit RequestFramer(const RequestLimits& limits);
    ~RequestFramer();
    RequestFramer(const RequestFramer&) = delete;
    RequestFramer& operator=(const RequestFramer&) = delete;

    // Feeds the bytes that follow those already used (the unused rest of the previous call
    // included). Stray control characters and spaces before a request line are used and
    // dropped, as between pipelined requests.
    Result Feed(std::string_view bytes);

    bool HeaderComplete() const;
    // The header is complete, asks for "100-continue" and a body is still to come.
    bool AwaitsContinue() const;
    // Bytes taken so far for this request (the dropped leading ones excluded).
    uint64_t BytesTaken() const;

    // After kComplete: the request. The framer is spent afterwards.
    HttpRequest TakeRequest();

private:
    class Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace msgrelay::http
