#include "servers/http/request_framer.h"

#include <strings.h>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "servers/http/request_parameters.h"

namespace msgrelay::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using beast::error_code;

// Beast's parser with callbacks that build the HttpRequest.
class RequestFramer::Parser : public bhttp::basic_parser<true> {
public:
    explicit Parser(const RequestLimits& limits) {
        header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        body_limit(limits.maxBodyBytes);
        // Until the header is done each call stops after it, so the header's length is known.
        eager(false);
    }

    HttpRequest request;
    bool expectContinue = false;
    uint64_t taken = 0;
    bool started = false;

private:
    void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target,
                         int version, error_code&) override {
        request.method.assign(method.data(), method.size());
        request.target.assign(target.data(), target.size());
        request.version = version;
    }
    void on_response_impl(int, beast::string_view, int, error_code& ec) override {
        ec = bhttp::error::bad_method;  // never called for requests
    }
    void on_field_impl(bhttp::field name, beast::string_view, beast::string_view value,
                       error_code&) override {
        if (name == bhttp::field::expect && value.size() == 12 &&
            strncasecmp(value.data(), "100-continue", 12) == 0) {
            expectContinue = true;
        }
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        if (length) {
            // Within the body limit: the parser checked it before this call.
            request.text.reserve(request.text.size() + static_cast<size_t>(*length));
        }
    }
    std::size_t on_body_impl(beast::string_view body, error_code&) override {
        request.text.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
        request.text.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(error_code&) override {}
};

RequestFramer::RequestFramer(const RequestLimits& limits)
    : parser_(std::make_unique<Parser>(limits)) {}

RequestFramer::~RequestFramer() = default;

bool RequestFramer::HeaderComplete() const {
    return parser_->is_header_done();
}

bool RequestFramer::AwaitsContinue() const {
    return parser_->is_header_done() && !parser_->is_done() && parser_->expectContinue &&
           parser_->request.version >= 11;
}

uint64_t RequestFramer::BytesTaken() const {
    return parser_->taken;
}

RequestFramer::Result RequestFramer::Feed(std::string_view bytes) {
    Result result;
    Parser& parser = *parser_;
    size_t offset = 0;
    if (!parser.started) {
        while (offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) <= ' ') {
            ++offset;
        }
        if (offset == bytes.size()) {
            result.used = offset;
            return result;
        }
        parser.started = true;
    }
    while (!parser.is_done()) {
        const std::string_view rest = bytes.substr(offset);
        const bool headerBefore = parser.is_header_done();
        error_code ec;
        const size_t used = parser.put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
        if (!headerBefore) {
            // The header, exactly as it came.
            parser.request.text.append(rest.data(), used);
            if (parser.is_header_done()) {
                parser.request.headerLength = parser.request.text.size();
            }
        }
        offset += used;
        parser.taken += used;
        if (parser.is_header_done()) {
            parser.eager(true);
        }
        if (ec == bhttp::error::need_more) {
            break;
        }
        if (ec) {
            result.status = Status::kRefused;
            result.used = offset;
            if (ec == bhttp::error::body_limit) {
                result.httpStatus = 413;
                result.reason = "request body too large";
            } else if (ec == bhttp::error::header_limit) {
                result.httpStatus = 400;
                result.reason = "request header too large";
            } else {
                result.httpStatus = 400;
                result.reason = "malformed request";
            }
            return result;
        }
        if (used == 0) {
            break;
        }
    }
    result.used = offset;
    result.status = parser.is_done() ? Status::kComplete : Status::kNeedMore;
    return result;
}

HttpRequest RequestFramer::TakeRequest() {
    return std::move(parser_->request);
}

}  // namespace msgrelay::http
