// The gateway calling its own PHP pages without a socket: the HTTP client hands requests for
// "http://127.0.0.1:<WebPort>/PHP/..." (two-way commands, accounting callbacks) to the bridge,
// which answers them as the web server would answer a caller on this host.
#pragma once

#include <string>

#include "servers/http_client/http_response.h"

namespace msgrelay::php {

// Runs the page `requestText` names and fills `response` with the answer (head, body, status,
// content type). The HTTP client's LocalPhpRunner.
bool RunLocalPhpPage(const std::string& requestText, http_client::HttpResponse& response);

}  // namespace msgrelay::php
