// RetrieveURL: the gateway's one client for outbound HTTP GET requests (two-way command URLs,
// the accounting service, content named by URL in a submission, MMS processing).
//
// Over libcurl: http and https (certificate chain and host name verified unless TLSVerifyPeer
// says otherwise, against TLSCAFile or the system's trust store), a forward proxy (CONNECT for
// https), Basic credentials from the URL, redirects followed to a depth of 9 with credentials
// kept only for the same scheme, host and port, 100-continue, chunked, length- and
// close-delimited bodies, and the caller-held persistent connection. An https URL is never
// requested in plain: without TLS it fails.
//
// Debug lines go to the debug log under "RetrieveURL"; no password or Authorization value is
// ever part of one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/http_client/http_response.h"
#include "servers/http_client/persistent_connection.h"

namespace msgrelay::http_client {

// A redirect is followed only while the request it leads to stays below this depth: the 9th
// redirect response in a chain is returned as the failure.
inline constexpr int kRedirectDepthLimit = 9;
// A proxy text longer than this is cut.
inline constexpr size_t kProxyTextMax = 57;

struct RetrieveOptions {
    std::string_view proxy = {};         // "host[:port]" (port 80 when absent), "" for none; not
                                         // used for hosts beginning "127.0.0." unless
    bool proxyLoopback = false;          // this is set (a route's own proxy holds for every host)
    std::string_view localAddress = {};  // the address the socket is bound to, "" for any
    int redirectDepth = 0;               // callers pass 0
    bool acceptErrorStatus = false;      // any status counts as success; the caller inspects it
    PersistentConnection* connection = nullptr;  // the caller's slot, or null
    unsigned timeoutSeconds = 30;                // the longest wait without data
    unsigned connectTimeoutSeconds = 0;  // the longest wait for the connection; 0: timeoutSeconds
    bool verifyPeer = true;  // false: the caller's own setting turns certificate checks off
    // Texts (as they appear in the URL) that no debug line may show: each reads "****".
    const std::vector<std::string>* secrets = nullptr;
};

// Requests `url` and returns 1 with the response in `response`, or 0 with `response` cleared
// and the reason in `errorText` (when given):
//   "DNS Lookup failed for <host>", "HTTP Connection failed for <host>",
//   "Proxy Server rejected SSL/TLS connection attempt", "SSL/TLS Error - <reason>",
//   "HTTP timeout error or invalid server response", "HTTP Response Error Code <status>",
//   "HTTP response larger than <n> bytes", "Invalid URL", "Unsupported URL scheme <scheme>",
//   "PHP bridge not available", "Unable to bind to local address <address>".
// Success is a 2xx response (after followed redirects), or any response with a status when
// `acceptErrorStatus` is set.
int RetrieveURL(std::string_view url, const RetrieveOptions& options, HttpResponse* response,
                std::string* errorText);

}  // namespace msgrelay::http_client
