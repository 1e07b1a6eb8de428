// One HTTP request as the handlers see it: the header exactly as received, followed by the body
// (de-chunked when it came in chunks; the header lines, Content-Length included, are left as
// they were). Handlers read it with the helpers of request_parameters.h.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http {

struct HttpRequest {
    std::string text;         // header (through its blank line), then the body
    size_t headerLength = 0;  // where the body starts
    std::string method;       // "GET", "POST", ...
    std::string target;       // the request-target as sent ("/path?query")
    int version = 11;         // 10 for HTTP/1.0, 11 for HTTP/1.1

    std::string_view Header() const { return std::string_view(text).substr(0, headerLength); }
    std::string_view Body() const { return std::string_view(text).substr(headerLength); }
    bool IsPost() const { return method == "POST"; }
};

}  // namespace msgrelay::http
