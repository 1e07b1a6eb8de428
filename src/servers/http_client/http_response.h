// A complete HTTP response as the client hands it to its callers: the final status line and
// headers as received, the blank line, then the body (de-chunked). The caller owns it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msgrelay::http_client {

// Content types longer than this are cut.
inline constexpr size_t kContentTypeMax = 99;

struct HttpResponse {
    std::string text;         // headers and body; text.c_str() is NUL-terminated
    size_t headerLength = 0;  // offset of the body in `text`
    size_t bodyLength = 0;
    int status = 0;           // the numeric status of the final response
    std::string contentType;  // value of Content-Type, at most kContentTypeMax characters

    std::string_view Headers() const { return std::string_view(text).substr(0, headerLength); }
    std::string_view Body() const { return std::string_view(text).substr(headerLength); }
    void Clear() { *this = HttpResponse{}; }
};

}  // namespace msgrelay::http_client
