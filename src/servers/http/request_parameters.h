// How handlers read a request: URL and form parameters, header values and the header length.
// Pure functions over the request text (header, then body).
//
// A parameter is looked for first in the request line (from its start to its first control
// character), where a match is the name and "=" (without regard to case) at the start or right
// after "/", "\", "?" or "&"; then in the body, at its start or right after "?" or "&". The value
// runs to the next "?", "&", the end, or (in the request line) a space. "%" and two hexadecimal
// digits become that byte, "+" a space; the value is cut to `maxLength` bytes and trailing
// characters of code 32 and below are removed. A parameter present with an empty value is found
// with an empty value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::http {

inline constexpr size_t kDefaultParameterLength = 8191;

std::optional<std::string> GetRequestParameter(std::string_view request, std::string_view name,
                                               size_t maxLength = kDefaultParameterLength);
// The n-th occurrence (1-based), counting the request line first, then the body.
std::optional<std::string> GetRequestParameterN(std::string_view request, std::string_view name,
                                                unsigned n,
                                                size_t maxLength = kDefaultParameterLength);
// The full name of the n-th parameter (1-based) whose name begins with `prefix`: the text from
// the match to the first "=", "?" or "&".
std::optional<std::string> GetRequestParameterName(std::string_view request,
                                                   std::string_view prefix, unsigned n,
                                                   size_t maxLength = kDefaultParameterLength);

// The value of the first header line of the header section that begins with `nameWithColon`
// ("User-agent:"), without regard to case: after leading spaces, up to the first control
// character, cut to `maxLength`. Empty when absent. Only the header is searched, so a body can
// never pose as a header.
std::string GetHeaderValue(std::string_view request, std::string_view nameWithColon,
                           size_t maxLength = kDefaultParameterLength);

// The offset just past the blank line that ends the header ("\n\r\n" or "\n\n"), or 0 when there
// is none. The lenient form also takes a line of only spaces and carriage returns as blank.
size_t HeaderLength(std::string_view request);
size_t LenientHeaderLength(std::string_view request);

// "%" + two hexadecimal digits to bytes and "+" to spaces.
std::string DecodeUrlText(std::string_view text);

}  // namespace msgrelay::http
