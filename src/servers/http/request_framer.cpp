#include "servers/http/request_framer.h"

#include <strings.h>

#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "servers/http/request_parameters.h"

namespace msgrelay::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using beast::error_code;

namespace {

// `list` (a Transfer-Encoding value) names exactly one coding, chunked, in any case and with
// optional white space around it.
bool IsChunkedAlone(std::string_view list) {
    const size_t first = list.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return false;
    }
    const size_t last = list.find_last_not_of(" \t");
    const std::string_view coding = list.substr(first, last - first + 1);
    return coding.size() == 7 && strncasecmp(coding.data(), "chunked", 7) == 0;
}

}  // namespace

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
    bool hasTransferEncoding = false;
    std::string transferCodings;  // the Transfer-Encoding fields, joined by ","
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
        if (name == bhttp::field::transfer_encoding) {
            // Several fields make one list.
            if (!transferCodings.empty()) {
                transferCodings += ',';
            }
            transferCodings.append(value.data(), value.size());
            hasTransferEncoding = true;
        }
    }
    void on_header_impl(error_code& ec) override {
        // The parser frames a body by chunks only when chunked is the last coding, and by
        // nothing when it is not: the body would then be read as the next request. The only
        // coding the server undoes is chunked, so every other list is refused.
        if (hasTransferEncoding && !IsChunkedAlone(transferCodings)) {
            ec = bhttp::error::bad_transfer_encoding;
        }
    }
    // The body takes memory as it arrives, never what Content-Length announces: a client that
    // announces megabytes and sends them slowly holds only what it sent.
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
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
            } else if (ec == bhttp::error::bad_transfer_encoding) {
                result.httpStatus = 400;
                result.reason = "Transfer-Encoding other than chunked, or with Content-Length";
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
