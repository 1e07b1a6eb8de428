/*
 * Checks and splits the "host:port" texts of an HTTP SMSC route, and tells whether a text is an IP
 * address literal. ParseHostPort trims blanks, then takes the host in one of two ways: a bracketed
 * host must pass inet_pton as IPv6 and keeps its brackets, and any other host is the text before
 * the first colon and must be made only of name characters. What follows the host must be empty
 * (the default port) or ":" followed by ParsePort's digits.
 */
#include "routing/links/http/host_port.h"

#include <arpa/inet.h>

namespace msgrelay::routing::http_link {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsHostName(std::string_view host) {
    // A name longer than 253 characters, or one starting with "." or "-", is refused before its
    // characters are checked.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (const char c : host) {
        if (!IsNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// "1" to "65535", digits only.
std::optional<unsigned> ParsePort(std::string_view text) {
    // Allowing at most five digits keeps port * 10 well inside unsigned. "65536" still passes this
    // length check, reaches 65536, and is refused by the range check below.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

bool IsIpAddress(std::string_view text) {
    const std::string address(text);
    // Sixteen bytes hold either an IPv4 or an IPv6 address; only the return value is used.
    unsigned char octets[16];
    return inet_pton(AF_INET, address.c_str(), octets) == 1 ||
           inet_pton(AF_INET6, address.c_str(), octets) == 1;
}

std::optional<HostPort> ParseHostPort(std::string_view text, unsigned defaultPort) {
    text = Trim(text);
    HostPort parsed;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // For "[::1]:8080", close is 4, inside is "::1", the host is kept as "[::1]" and rest is
        // ":8080".
        const std::string_view inside = text.substr(1, close - 1);
        unsigned char octets[16];
        if (inet_pton(AF_INET6, std::string(inside).c_str(), octets) != 1) {
            return std::nullopt;
        }
        parsed.host = std::string(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        // For "relay:8080", colon is 5, the host is "relay" and rest is ":8080". Without a colon
        // the whole text is the host. An unbracketed "::1" gives an empty host and is refused.
        const size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (!IsHostName(host)) {
            return std::nullopt;
        }
        parsed.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty()) {
        if (defaultPort == 0) {
            return std::nullopt;
        }
        parsed.port = defaultPort;
        return parsed;
    }
    // Only a bracketed host can reach this with other text after it, as in "[::1]x".
    if (rest.front() != ':') {
        return std::nullopt;
    }
    const std::optional<unsigned> port = ParsePort(rest.substr(1));
    if (!port) {
        return std::nullopt;
    }
    parsed.port = *port;
    return parsed;
}

}  // namespace msgrelay::routing::http_link
