// The responses the server writes itself, byte for byte, and the ResponseBuffer handlers build
// bodies in. Every response starts with the status line in the request's version ("HTTP/1.1"
// only for an HTTP/1.1 request) and says whether the connection stays open. Anything from
// outside that a page shows is HTML-escaped.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "servers/http/connection.h"

namespace msgrelay::http {

// What the head of a response depends on.
struct ReplyContext {
    bool http11 = true;
    bool keepAlive = true;
    bool browser = false;   // the User-agent holds "Mozilla"
    bool headOnly = false;  // a HEAD request: the header is sent, the body never

    std::string_view Version() const { return http11 ? "HTTP/1.1" : "HTTP/1.0"; }
    std::string_view ConnectionHeader() const {
        return keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
    }
    // The version, the status and the Connection header: "HTTP/1.1 200 OK\r\nConnection: ...".
    std::string Head(std::string_view status) const;
};

// A body under construction; the header is written from its length once it is complete.
class ResponseBuffer {
public:
    void Append(std::string_view text) { bytes_.append(text); }
    void AppendF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string_view View() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    void Clear() { bytes_.clear(); }

private:
    std::string bytes_;
};

// Head, `headers` (each ending in CR LF), "Content-Length", the blank line, then `body`, in one
// send. For a HEAD request the body is left out (the length still says what it would have
// been), so the next request on the connection is read from where it starts.
bool SendResponse(Connection& connection, const ReplyContext& reply, std::string_view status,
                  std::string_view headers, std::string_view body);

// The pages of the server's own refusals.
bool SendSslRequired(Connection& connection, const ReplyContext& reply);
bool SendNotAllowed(Connection& connection, const ReplyContext& reply, std::string_view peer);
bool SendAuthorizationRequired(Connection& connection, const ReplyContext& reply,
                               std::string_view realm);
bool SendNotFound(Connection& connection, const ReplyContext& reply);
bool SendUnknownRequest(Connection& connection, const ReplyContext& reply);
// The methods the server answers: "Allow: GET, HEAD, POST, OPTIONS".
inline constexpr std::string_view kAllowedMethods = "GET, HEAD, POST, OPTIONS";
// The answer to OPTIONS: 200 with the Allow header and no body.
bool SendOptions(Connection& connection, const ReplyContext& reply);
bool SendRedirect(Connection& connection, const ReplyContext& reply, std::string_view location);
// A request that could not be read: 400 (malformed, header too large) or 413 (body too large).
bool SendRefusal(Connection& connection, const ReplyContext& reply, int httpStatus);

}  // namespace msgrelay::http
