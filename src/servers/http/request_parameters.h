// How handlers read a request: URL and form parameters, header values and the header length.
// Pure functions over the request text (header, then body).
//
// Parameters are name=value pairs, read as RFC 3986 queries and HTML forms are: the request
// target is split once, at its first "?", and the query after it at every "&"; then the body
// (after the blank line that ends the header) at every "&". A pair is split at its first "=";
// a pair without "=" is not a parameter. Names and values are decoded ("%" and two hexadecimal
// digits become that byte, "+" a space) after the split, so an encoded "&" or "=" is text, a
// "?" is part of the value it stands in, and no value can ever hold another parameter. Names
// compare without regard to case; the query's parameters come before the body's. A value is cut
// to `maxLength` bytes and its trailing characters of code 32 and below are removed. A
// parameter present with an empty value is found with an empty value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::http {

inline constexpr size_t kDefaultParameterLength = 8191;

struct RequestParameter {
    std::string name;   // decoded
    std::string value;  // decoded, whole
};

// Every parameter of a request, decoded, in order: query first, then body. Handlers that read
// many parameters parse once and look up in this.
class RequestParameters {
public:
    explicit RequestParameters(std::string_view request);

    // The value of the n-th (1-based) parameter called `name`.
    std::optional<std::string> Get(std::string_view name,
                                   size_t maxLength = kDefaultParameterLength,
                                   unsigned n = 1) const;
    // The full name of the n-th (1-based) parameter whose name begins with `prefix`.
    std::optional<std::string> NameWithPrefix(std::string_view prefix, unsigned n,
                                              size_t maxLength = kDefaultParameterLength) const;
    bool Has(std::string_view name) const { return Get(name, 0).has_value(); }
    const std::vector<RequestParameter>& All() const { return parameters_; }

private:
    std::vector<RequestParameter> parameters_;
};

std::optional<std::string> GetRequestParameter(std::string_view request, std::string_view name,
                                               size_t maxLength = kDefaultParameterLength);
// The n-th occurrence (1-based), counting the query first, then the body.
std::optional<std::string> GetRequestParameterN(std::string_view request, std::string_view name,
                                                unsigned n,
                                                size_t maxLength = kDefaultParameterLength);
// The full name of the n-th parameter (1-based) whose name begins with `prefix`.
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
