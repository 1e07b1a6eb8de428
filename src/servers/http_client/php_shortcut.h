// The in-process shortcut for requests to the gateway's own PHP pages: a request that would
// only travel from the gateway to itself over loopback is handed to the PHP bridge directly.
#pragma once

#include <string>

#include "servers/http_client/client_settings.h"
#include "servers/http_client/http_response.h"
#include "servers/http_client/request_target.h"

namespace msgrelay::http_client {

// True when `target` is one of the gateway's own PHP pages: the host is "localhost" or begins
// "127.0.0.", the port is the gateway's plain or TLS port, the path begins "PHP/" or "PHP\"
// after its "/", and PHPEnable is on. With PHPEnable off such a request goes over the network.
bool IsLocalPhpRequest(const RequestTarget& target, const ClientSettings& settings);

// The PHP bridge's in-process entry: answers one request text (request line and headers) as the
// gateway's own web server would, filling `response`; false when nothing could be answered.
using LocalPhpRunner = bool (*)(const std::string& requestText, HttpResponse& response);

// Registered by the program at start-up when the bridge is there; until then (and in programs
// without it) such requests fail with "PHP bridge not available".
void SetLocalPhpRunner(LocalPhpRunner runner);

// Runs the request through the PHP bridge. Result as RetrieveURL's transfer: true with the
// bridge's response, or false with the reason in `errorText`.
bool RunLocalPhpRequest(const RequestTarget& target, HttpResponse& response,
                        std::string& errorText);

}  // namespace msgrelay::http_client
