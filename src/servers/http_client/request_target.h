// What a URL handed to the client asks for: scheme, credentials, host, port and path. Parsing
// is libcurl's URL parser, so the client and the transfer agree on every URL; the gateway's own
// rules sit on top: a URL without a scheme is http, trailing white space is dropped, and the
// host "qorsmslocal" names the gateway's own HTTP server.
//
// Pure functions: the ports of the gateway's own server are passed in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "servers/http_client/curl_util.h"

namespace msgrelay::http_client {

// The ports the gateway's own HTTP server listens on (0: no such listener).
struct LocalPorts {
    unsigned plain = 8800;
    unsigned tls = 0;
};

struct RequestTarget {
    std::string scheme;  // "http" or "https"
    bool tls = false;    // scheme https
    bool hasCredentials = false;
    std::string user;      // percent-decoded
    std::string password;  // percent-decoded; never logged
    std::string host;      // as the URL names it ("[::1]" for an IPv6 address)
    unsigned port = 0;     // the URL's port, else the scheme's default
    bool defaultPort = true;
    std::string path;  // path and query as they go on the request line, starting "/"
    std::string url;   // the whole URL without credentials or fragment: what is requested
    // `url` as libcurl parsed it, handed to the transfer so that libcurl does not parse it again.
    std::shared_ptr<CURLU> parsed;
};

enum class UrlProblem { kNone, kUnsupportedScheme, kMalformed };

// Parses `text` into `target`. A host "qorsmslocal" (any case) becomes 127.0.0.1 with the local
// plain port, or for https the local TLS port (8800 when none is set, as the gateway's own
// alias resolution does).
UrlProblem ParseRequestUrl(std::string_view text, const LocalPorts& local, RequestTarget& target);

// The absolute URL a redirect's Location value names, resolved against the URL of the request
// that got it (relative references as RFC 3986 resolves them). The value is cut at its first
// character below "!". nullopt when it cannot be resolved.
std::optional<std::string> ResolveLocation(std::string_view requestUrl, std::string_view location);

// True when both name the same scheme, host (without regard to case) and port.
bool SameOrigin(const RequestTarget& a, const RequestTarget& b);

// The URL as the debug log shows it: a password is written as "****".
std::string LoggableUrl(const RequestTarget& target);

}  // namespace msgrelay::http_client
