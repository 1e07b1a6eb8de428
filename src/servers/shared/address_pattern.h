// Address patterns, shared by the client-facing servers: the web server's allow and block
// lists and every account's restricted addresses (web and SMPP logins). A pattern is four
// dot-separated fields, each a decimal 0 to 255 or "*" for any value, e.g. "192.168.1.*". Leading spaces and trailing white space are ignored. Anything else (a fifth
// field, a missing field, a field above 255, any other character) is invalid and matches
// nothing, so a typing mistake never opens the server wider than meant.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace msgrelay::servers {

using Ipv4Octets = std::array<uint8_t, 4>;

// The four octets of a dotted IPv4 address ("10.0.0.1"), or nullopt.
std::optional<Ipv4Octets> ParseDottedAddress(std::string_view text);

// True when `peer` (dotted text) matches `pattern`.
bool MatchAddressPattern(std::string_view pattern, std::string_view peer);

// True when `peer` matches one of the patterns of `list`, separated by "," or ";" (spaces
// ignored), as an account's restricted addresses are written. An empty list matches nothing.
bool MatchAddressList(std::string_view list, std::string_view peer);

// 127.0.0.0/8.
bool IsLoopbackAddress(std::string_view peer);

}  // namespace msgrelay::servers
