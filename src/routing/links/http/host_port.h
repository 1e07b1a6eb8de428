// The "host:port" texts an HTTP SMSC route takes from its settings: HTTPProxy, and for an SDK
// link the [SDKLink] value that names each recipient's server. Both end up in a URL or a
// connection, so they are checked before use: a host name or address and a port, nothing that
// could add a path, credentials or a second host. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::routing::http_link {

struct HostPort {
    std::string host;  // a name, an IPv4 address, or an IPv6 address in brackets
    unsigned port = 0;

    bool operator==(const HostPort&) const = default;
};

// `text` as "host:port" (blanks around it dropped). Without a port the answer has
// `defaultPort`, or is nullopt when `defaultPort` is 0 (a port is required). The host is
// letters, digits, "-", "." and "_", or an IPv6 address in brackets; the port 1 to 65535.
// nullopt for anything else: a path, "@", blanks, an empty host.
std::optional<HostPort> ParseHostPort(std::string_view text, unsigned defaultPort);

// True when `text` is an IPv4 or IPv6 address literal (the form BindIP must have).
bool IsIpAddress(std::string_view text);

}  // namespace msgrelay::routing::http_link
