// This machine as the web server sees it: the addresses of its own host name, and the alias by
// which the gateway's own components reach its web server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::http {

// "127.0.0.1" or one of the first 100 IPv4 addresses the host's own name resolves to (looked up
// again at most once a minute).
bool IsLocalAddress(std::string_view peer);

// The first 100 IPv4 addresses of the host's own name, as dotted text.
std::vector<std::string> HostAddresses();
// Tests: HostAddresses() answers `addresses` (nullopt: look them up again).
void SetHostAddressesForTesting(std::optional<std::vector<std::string>> addresses);

struct HostAndPort {
    std::string host;
    unsigned port = 0;
};
// "qorsmslocal" (without regard to case) is 127.0.0.1 on WebPort (plain) or WebPortSSL (TLS),
// 8800 when empty or 0; anything else is split at its first ":" into host and port.
HostAndPort ResolveLocalHostAlias(std::string_view host, bool tls);

}  // namespace msgrelay::http
