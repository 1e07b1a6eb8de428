/*
 * Builds the server's own responses as one string each and sends them in a single SendData call.
 * Every response starts with ReplyContext::Head, so the version and Connection header follow the
 * request. SendResponse counts the status, then appends the headers, the length and the body. Most
 * Send functions pass a fixed status and page to SendResponse; SendRedirect writes its own head
 * and counts itself. ResponseBuffer::AppendF grows a body with printf-style formatting.
 */
#include "servers/http/responses.h"

#include <cstdio>

#include "servers/http/html_text.h"
#include "servers/http/response_counts.h"

namespace msgrelay::http {
namespace {

// Ends the header block: the blank line after the length is why every caller's `headers` must
// already end in CR LF.
std::string ContentLength(size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The error line is placed as given; callers escape anything from outside before passing it.
std::string ForbiddenBody(std::string_view errorLine) {
    return "<HTML><HEAD><TITLE>\r\nConnection not allowed\r\n</TITLE></HEAD><BODY>\r\n" +
           std::string(errorLine) + "</BODY></HTML>\r\n";
}

}  // namespace

std::string ReplyContext::Head(std::string_view status) const {
    std::string head(Version());
    head += ' ';
    head += status;
    head += "\r\n";
    head += ConnectionHeader();
    return head;
}

// Two passes: the first vsnprintf, on a copy of the argument list because it consumes the list,
// measures the text; the second writes it into the grown buffer.
void ResponseBuffer::AppendF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A zero length or a formatting error appends nothing.
    if (needed > 0) {
        const size_t at = bytes_.size();
        // The extra byte holds the terminator vsnprintf writes; the next resize drops it, so "%d"
        // with 42 grows the buffer by 2.
        bytes_.resize(at + static_cast<size_t>(needed) + 1);
        vsnprintf(bytes_.data() + at, static_cast<size_t>(needed) + 1, format, args);
        bytes_.resize(at + static_cast<size_t>(needed));
    }
    va_end(args);
}

bool SendResponse(Connection& connection, const ReplyContext& reply, std::string_view status,
                  std::string_view headers, std::string_view body) {
    // Counted before the send, so a response whose send fails is still counted.
    CountResponse(status);
    std::string response = reply.Head(status);
    response += headers;
    response += ContentLength(body.size());
    // For HEAD the Content-Length still gives the body's size while the body itself is left out.
    if (!reply.headOnly) {
        response += body;
    }
    return connection.SendData(response);
}

bool SendOptions(Connection& connection, const ReplyContext& reply) {
    return SendResponse(connection, reply, "200 OK",
                        "Allow: " + std::string(kAllowedMethods) + "\r\n", "");
}

bool SendSslRequired(Connection& connection, const ReplyContext& reply) {
    return SendResponse(connection, reply, "403 Forbidden", "Content-Type: text/html\r\n",
                        ForbiddenBody("ERROR:  SSL must be used to access this server\r\n"));
}

bool SendNotAllowed(Connection& connection, const ReplyContext& reply, std::string_view peer) {
    return SendResponse(
        connection, reply, "403 Forbidden", "Content-Type: text/html\r\n",
        ForbiddenBody("ERROR:  Connection not allowed from " + HtmlEscape(peer) + ".\r\n"));
}

bool SendAuthorizationRequired(Connection& connection, const ReplyContext& reply,
                               std::string_view realm) {
    // The realm is the operator's text; quotes and line ends in it must not end the header.
    std::string safeRealm;
    for (const char c : realm) {
        // Quotes, backslashes and control characters, CR and LF included, are dropped, so a realm
        // of a"b becomes ab inside the quoted header value.
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= ' ') {
            safeRealm += c;
        }
    }
    const std::string headers =
        "WWW-Authenticate: Basic realm=\"" + safeRealm + "\"\r\nContent-Type: text/html\r\n";
    return SendResponse(connection, reply, "401 Authorization Required", headers,
                        "<HTML>\r\n<HEAD>\r\n<TITLE>Authorization failed</TITLE>\r\n</HEAD>\r\n"
                        "<BODY>\r\n<PRE>\r\nInvalid username and password, or your web browser "
                        "does not support authentication.\r\n</PRE>\r\n</BODY>\r\n</HTML>\r\n");
}

bool SendNotFound(Connection& connection, const ReplyContext& reply) {
    return SendResponse(connection, reply, "404 Not Found", "", "");
}

bool SendUnknownRequest(Connection& connection, const ReplyContext& reply) {
    // A browser gets 200 so its page is shown; any other client gets 400.
    return SendResponse(connection, reply, reply.browser ? "200 OK" : "400 Bad Request",
                        "Content-Type: text/html\r\nExpires: Tue, 01 Jan 1980 1:00:00 GMT\r\n"
                        "Cache-Control: no-cache\r\n",
                        "<HTML><HEAD><TITLE>\r\nUnknown request\r\n</TITLE></HEAD><BODY><H1>\r\n"
                        "Error:  No valid parameters specified, menu not enabled\r\n</H1>\r\n"
                        "\r\n</BODY></HTML>\r\n");
}

bool SendRedirect(Connection& connection, const ReplyContext& reply, std::string_view location) {
    // Counted here because this reply bypasses SendResponse; it has no body, so a HEAD request
    // gets the same bytes.
    CountResponse("302 Redirect");
    std::string response = reply.Head("302 Redirect");
    response += "Content-length: 0\r\nLocation: ";
    response += location;
    response += "\r\n\r\n";
    return connection.SendData(response);
}

bool SendRefusal(Connection& connection, const ReplyContext& reply, int httpStatus) {
    // Any status other than 413 is answered as 400 Bad Request, with a matching title and error
    // line.
    const bool tooLarge = httpStatus == 413;
    const std::string_view status = tooLarge ? "413 Payload Too Large" : "400 Bad Request";
    const std::string body = "<HTML><HEAD><TITLE>\r\n" + std::string(status) +
                             "\r\n</TITLE></HEAD><BODY>\r\nERROR:  " +
                             (tooLarge ? "the request is too large" : "the request is malformed") +
                             "\r\n</BODY></HTML>\r\n";
    return SendResponse(connection, reply, status, "Content-Type: text/html\r\n", body);
}

}  // namespace msgrelay::http
