#include "servers/http_client/response_collector.h"

#include <string_view>

namespace msgrelay::http_client {

bool ResponseCollector::Fits(size_t more) {
    if (headers_.size() + body_.size() + more > limit_) {
        tooLarge_ = true;
        return false;
    }
    return true;
}

size_t ResponseCollector::OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<ResponseCollector*>(userdata);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line: whatever block came before (a 100 Continue, a proxy's answer) is
        // not the response the caller asked for.
        self->headers_.clear();
        self->headersComplete_ = false;
    } else if (self->headersComplete_) {
        return line.size();  // a trailer after a chunked body
    }
    if (!self->Fits(line.size())) {
        return 0;
    }
    self->headers_.append(line);
    if (line == "\r\n" || line == "\n") {
        self->headersComplete_ = true;
    }
    return line.size();
}

size_t ResponseCollector::OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<ResponseCollector*>(userdata);
    const size_t length = size * count;
    if (!self->Fits(length)) {
        return 0;  // libcurl ends the transfer with a write error
    }
    self->body_.append(data, length);
    return length;
}

void ResponseCollector::MoveInto(HttpResponse& response, int status, const char* contentType) {
    response.Clear();
    response.headerLength = headers_.size();
    response.bodyLength = body_.size();
    response.status = status;
    if (contentType != nullptr) {
        response.contentType = std::string(contentType).substr(0, kContentTypeMax);
    }
    response.text = std::move(headers_);
    response.text.append(body_);
    body_.clear();
}

}  // namespace msgrelay::http_client
