#include "servers/http/request_parameters.h"

#include <strings.h>

#include <array>

namespace msgrelay::http {
namespace {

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

size_t RequestLineEnd(std::string_view request) {
    for (size_t i = 0; i < request.size(); ++i) {
        if (static_cast<unsigned char>(request[i]) < 32) {
            return i;
        }
    }
    return request.size();
}

// One of the two places a parameter is looked for.
struct Region {
    std::string_view text;
    std::string_view separators;  // characters a name may follow
    bool endsAtSpace;
};

// Calls `found(offset)` for each match of `name` in `region` until it returns true.
template <typename Found>
bool ForEachMatch(const Region& region, std::string_view name, Found found) {
    if (name.empty()) {
        return false;
    }
    for (size_t i = 0; i + name.size() <= region.text.size(); ++i) {
        if ((i == 0 || region.separators.find(region.text[i - 1]) != std::string_view::npos) &&
            StartsWithNoCase(region.text, i, name) && found(i)) {
            return true;
        }
    }
    return false;
}

std::string ValueAt(const Region& region, size_t start, size_t maxLength) {
    size_t end = start;
    while (end < region.text.size()) {
        const char c = region.text[end];
        if (c == '?' || c == '&' || (region.endsAtSpace && c == ' ')) {
            break;
        }
        ++end;
    }
    std::string value = DecodeUrlText(region.text.substr(start, end - start));
    if (value.size() > maxLength) {
        value.resize(maxLength);
    }
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32) {
        value.pop_back();
    }
    return value;
}

// The request line, then the body.
std::array<Region, 2> Regions(std::string_view request) {
    const size_t header = LenientHeaderLength(request);
    const std::string_view body = header == 0 ? std::string_view() : request.substr(header);
    return {Region{request.substr(0, RequestLineEnd(request)), "/\\?&", true},
            Region{body, "?&", false}};
}

}  // namespace

std::string DecodeUrlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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

std::optional<std::string> GetRequestParameterN(std::string_view request, std::string_view name,
                                                unsigned n, size_t maxLength) {
    const std::string key = std::string(name) + "=";
    unsigned seen = 0;
    for (const Region& region : Regions(request)) {
        std::optional<std::string> value;
        ForEachMatch(region, key, [&](size_t at) {
            if (++seen < n) {
                return false;
            }
            value = ValueAt(region, at + key.size(), maxLength);
            return true;
        });
        if (value) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> GetRequestParameter(std::string_view request, std::string_view name,
                                               size_t maxLength) {
    return GetRequestParameterN(request, name, 1, maxLength);
}

std::optional<std::string> GetRequestParameterName(std::string_view request,
                                                   std::string_view prefix, unsigned n,
                                                   size_t maxLength) {
    unsigned seen = 0;
    for (const Region& region : Regions(request)) {
        std::optional<std::string> found;
        ForEachMatch(region, prefix, [&](size_t at) {
            if (++seen < n) {
                return false;
            }
            size_t end = at;
            while (end < region.text.size() && region.text[end] != '=' && region.text[end] != '?' &&
                   region.text[end] != '&' && !(region.endsAtSpace && region.text[end] == ' ')) {
                ++end;
            }
            found = std::string(region.text.substr(at, std::min(end - at, maxLength)));
            return true;
        });
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

std::string GetHeaderValue(std::string_view request, std::string_view nameWithColon,
                           size_t maxLength) {
    size_t end = HeaderLength(request);
    if (end == 0) {
        end = request.size();
    }
    const std::string_view header = request.substr(0, end);
    // The request line is not a header line: start at the second line.
    size_t line = header.find('\n');
    while (line != std::string_view::npos && line + 1 < header.size()) {
        const size_t start = line + 1;
        if (StartsWithNoCase(header, start, nameWithColon)) {
            size_t at = start + nameWithColon.size();
            while (at < header.size() && header[at] == ' ') {
                ++at;
            }
            size_t stop = at;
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
