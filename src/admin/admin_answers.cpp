/*
 * Writes the administration's fixed HTTP answers. Each one passes through SendAdminResponse, which
 * counts the status line (the text before the first '\r') and sends the whole response unchanged,
 * returning whether the send succeeded. The 403 page includes the peer's address escaped, the 401
 * carries a Basic login challenge, and the two 404 answers differ in their reason text and the
 * trailing blank line.
 */
#include "admin/admin_answers.h"

#include <string>

#include "servers/http/html_text.h"
#include "servers/http/response_counts.h"

namespace msgrelay::admin {

bool SendAdminResponse(http::RequestContext& context, std::string_view response) {
    // "HTTP/1.0 404 Not Found\r\n" is counted as "HTTP/1.0 404 Not Found". A response with no '\r'
    // is counted whole.
    http::CountResponse(response.substr(0, response.find('\r')));
    return context.connection.SendData(response);
}

bool SendAdminForbidden(http::RequestContext& context) {
    // The peer is the socket's own address text; escaped all the same, as every page is.
    return SendAdminResponse(
        context,
        "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n"
        "<HTML><HEAD><TITLE>\r\nConnection not allowed\r\n</TITLE></HEAD><BODY>\r\n"
        "ERROR:  Connection not allowed from " +
            http::HtmlEscape(context.connection.Peer()) + ".\r\n</BODY></HTML>\r\n");
}

bool SendAdminAuthRequired(http::RequestContext& context) {
    return SendAdminResponse(context,
                             "HTTP/1.0 401 Auth Required\r\n"
                             "WWW-Authenticate: Basic realm=\"QorSMS Administration\"\r\n\r\n");
}

bool SendAdminNotFound(http::RequestContext& context) {
    return SendAdminResponse(context, "HTTP/1.0 404 Not Found\r\n");
}

bool SendAdminTemplateNotFound(http::RequestContext& context) {
    return SendAdminResponse(context, "HTTP/1.0 404 File Not Found\r\n\r\n");
}

}  // namespace msgrelay::admin
