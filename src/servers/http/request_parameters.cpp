/*
 * Parses request text into decoded name=value pairs and finds header values. RequestParameters
 * takes the pairs of the request line's query, then those of the body after the lenient blank
 * line, in that order; the Get helpers build one such list per call and scan it by name without
 * regard to case. Header lookups search only up to the strict blank line, or the whole text when
 * there is none.
 */
#include "servers/http/request_parameters.h"

#include <strings.h>

#include <vector>

namespace msgrelay::http {
namespace {

// Value of one hexadecimal digit, or -1, which DecodeUrlText takes as "not an escape".
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() &&
           strncasecmp(text.data() + at, prefix.data(), prefix.size()) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The query of the request line: the target (the second token) after its first "?".
std::string_view QueryOf(std::string_view request) {
    size_t lineEnd = 0;
    // The request line ends at the first control character, so both "\r\n" and a bare "\n" end it.
    while (lineEnd < request.size() && static_cast<unsigned char>(request[lineEnd]) >= 32) {
        ++lineEnd;
    }
    const std::string_view line = request.substr(0, lineEnd);
    size_t start = line.find(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    // Runs of spaces after the method are skipped; with no space after the target, npos minus
    // start makes substr take the rest of the line.
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    const std::string_view target = line.substr(start, line.find(' ', start) - start);
    // Only the first "?" splits: for "GET /a?x=1?y HTTP/1.1" the query is "x=1?y", so x is "1?y".
    const size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

// Appends the name=value pairs of `text`, split at "&".
void AddPairs(std::string_view text, std::vector<RequestParameter>& parameters) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view pair = text.substr(at, end - at);
        const size_t equals = pair.find('=');
        // Pairs with no "=" or with an empty name, such as "flag" or "=v", are dropped; an empty
        // value, as in "a=", is kept.
        if (equals != std::string_view::npos && equals > 0) {
            parameters.push_back(
                {DecodeUrlText(pair.substr(0, equals)), DecodeUrlText(pair.substr(equals + 1))});
        }
        at = end + 1;
    }
}

std::string Shaped(const std::string& value, size_t maxLength) {
    std::string out = value.substr(0, maxLength);
    // Cutting comes before trimming: "ab  c" with maxLength 4 gives "ab  " and then "ab".
    while (!out.empty() && static_cast<unsigned char>(out.back()) <= 32) {
        out.pop_back();
    }
    return out;
}

}  // namespace

std::string DecodeUrlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must be present and valid, so "%4G" or a trailing "%4" is copied as it
        // stands; "%41" becomes "A".
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

RequestParameters::RequestParameters(std::string_view request) {
    AddPairs(QueryOf(request), parameters_);
    // The lenient end also accepts a blank line holding spaces or carriage returns; with no blank
    // line there is no body and only the query counts.
    const size_t header = LenientHeaderLength(request);
    if (header > 0) {
        AddPairs(request.substr(header), parameters_);
    }
}

std::optional<std::string> RequestParameters::Get(std::string_view name, size_t maxLength,
                                                  unsigned n) const {
    unsigned seen = 0;
    for (const RequestParameter& parameter : parameters_) {
        // seen grows only on matching names, so n counts occurrences of this name alone; an n of 0
        // never matches.
        if (EqualNoCase(parameter.name, name) && ++seen == n) {
            return Shaped(parameter.value, maxLength);
        }
    }
    return std::nullopt;
}

std::optional<std::string> RequestParameters::NameWithPrefix(std::string_view prefix, unsigned n,
                                                             size_t maxLength) const {
    unsigned seen = 0;
    for (const RequestParameter& parameter : parameters_) {
        if (StartsWithNoCase(parameter.name, 0, prefix) && ++seen == n) {
            // The name itself is returned, cut to maxLength but not trimmed.
            return parameter.name.substr(0, maxLength);
        }
    }
    return std::nullopt;
}

std::optional<std::string> GetRequestParameterN(std::string_view request, std::string_view name,
                                                unsigned n, size_t maxLength) {
    return RequestParameters(request).Get(name, maxLength, n);
}

std::optional<std::string> GetRequestParameter(std::string_view request, std::string_view name,
                                               size_t maxLength) {
    return GetRequestParameterN(request, name, 1, maxLength);
}

std::optional<std::string> GetRequestParameterName(std::string_view request,
                                                   std::string_view prefix, unsigned n,
                                                   size_t maxLength) {
    return RequestParameters(request).NameWithPrefix(prefix, n, maxLength);
}

std::string GetHeaderValue(std::string_view request, std::string_view nameWithColon,
                           size_t maxLength) {
    // With no blank line the whole text is searched as header.
    size_t end = HeaderLength(request);
    if (end == 0) {
        end = request.size();
    }
    const std::string_view header = request.substr(0, end);
    // The request line is not a header line: start at the second line.
    size_t line = header.find('\n');
    while (line != std::string_view::npos && line + 1 < header.size()) {
        const size_t start = line + 1;
        // The name must start the line, so "Host:" does not match "X-Host:".
        if (StartsWithNoCase(header, start, nameWithColon)) {
            size_t at = start + nameWithColon.size();
            while (at < header.size() && header[at] == ' ') {
                ++at;
            }
            size_t stop = at;
            // The value stops at "\r" or any other control byte, or after maxLength bytes;
            // trailing spaces stay.
            while (stop < header.size() && static_cast<unsigned char>(header[stop]) >= 32 &&
                   stop - at < maxLength) {
                ++stop;
            }
            return std::string(header.substr(at, stop - at));
        }
        line = header.find('\n', start);
    }
    return {};
}

size_t HeaderLength(std::string_view request) {
    for (size_t i = 0; i < request.size(); ++i) {
        if (request[i] != '\n') {
            continue;
        }
        // For "GET / HTTP/1.0\n\nbody" this returns the offset of "b"; a "\r\n\r\n" ending matches
        // the "\n\r\n" case at its first "\n".
        if (i + 1 < request.size() && request[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < request.size() && request[i + 1] == '\r' && request[i + 2] == '\n') {
            return i + 3;
        }
    }
    return 0;
}

size_t LenientHeaderLength(std::string_view request) {
    for (size_t i = 0; i < request.size(); ++i) {
        if (request[i] != '\n') {
            continue;
        }
        size_t j = i + 1;
        // Spaces and carriage returns between two line feeds still make a blank line, so "\n \r\n"
        // ends the header.
        while (j < request.size() && (request[j] == ' ' || request[j] == '\r')) {
            ++j;
        }
        if (j < request.size() && request[j] == '\n') {
            return j + 1;
        }
    }
    return 0;
}

}  // namespace msgrelay::http
