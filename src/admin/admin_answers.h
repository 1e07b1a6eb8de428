// The answers the web administration writes itself. They are HTTP/1.0 responses without a
// Content-Length where the administration's clients expect them so: the connection closes after
// each one (its handler rows say so), which ends the body.
#pragma once

#include <string_view>

#include "servers/http/request_context.h"

namespace msgrelay::admin {

// Sends `response` (status line first) as it stands and counts its status.
bool SendAdminResponse(http::RequestContext& context, std::string_view response);

// The peer may not administer from its address: 403 with the address in the page.
bool SendAdminForbidden(http::RequestContext& context);
// No administrator was admitted: 401 with the administration's login challenge.
bool SendAdminAuthRequired(http::RequestContext& context);
// "HTTP/1.0 404 Not Found" for a file or command that is not there, and "404 File Not Found"
// for a page whose template is missing.
bool SendAdminNotFound(http::RequestContext& context);
bool SendAdminTemplateNotFound(http::RequestContext& context);

}  // namespace msgrelay::admin
