/*
 * Percent-encodes text in one loop, Encode, which takes a per-byte test of what stays literal: the
 * unreserved set for single values, or every printable ASCII byte except "#" for prebuilt query
 * text.
 */
#include "servers/http_client/url_escape.h"

namespace msgrelay::http_client {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

template <typename KeepFn>
std::string Encode(std::string_view text, KeepFn keep) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            // The high and low four bits pick the two digits: byte 0xE9 gives "%E9" and a space
            // gives "%20".
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string UrlEscape(std::string_view value) {
    return Encode(value, IsUnreserved);
}

std::string EscapeRawQueryText(std::string_view text) {
    return Encode(text, [](unsigned char c) { return c > ' ' && c < 0x7F && c != '#'; });
}

}  // namespace msgrelay::http_client
