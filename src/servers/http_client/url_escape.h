// Percent-encoding of values the gateway places into URLs (accounting callbacks, two-way and
// MMS callback URLs).
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http_client {

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") becomes "%" and
// two upper-case hexadecimal digits. The result can never add a parameter, end the query or
// break the request line, whatever the value holds.
std::string UrlEscape(std::string_view value);

// Query text that a caller already built from escaped items ("a=1&b=2") and that is appended
// as it stands: its structure ("&", "=", "%XX") is kept, but bytes that can never appear in a
// URL (controls, space, "#", DEL and bytes of 0x80 and above) are encoded, so the text cannot
// cut the URL short or split the request.
std::string EscapeRawQueryText(std::string_view text);

}  // namespace msgrelay::http_client
