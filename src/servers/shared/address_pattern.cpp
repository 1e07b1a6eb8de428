/*
 * Parses dotted IPv4 text and address patterns into four fields and compares them field by field.
 * ParseFields serves both, an address being a pattern without wildcards. A wildcard field holds
 * -1, a value no octet has, so it is skipped when matching.
 */
#include "servers/shared/address_pattern.h"

#include <string>

namespace msgrelay::servers {
namespace {

constexpr int kAnyField = -1;

// Four fields of digits or "*"; `allowWildcard` false for addresses.
std::optional<std::array<int, 4>> ParseFields(std::string_view text, bool allowWildcard) {
    // Only spaces are stripped in front, but at the end any space or control character is
    // stripped, such as a trailing CR or LF.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    std::array<int, 4> fields{};
    size_t field = 0;
    size_t start = 0;
    // The loop runs one step past the end so the last field, which has no dot after it, is closed
    // like the others; e.g. "192.168.1.*" yields {192, 168, 1, -1}.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.') {
            continue;
        }
        if (field == fields.size()) {
            return std::nullopt;  // a fifth field
        }
        const std::string_view part = text.substr(start, i - start);
        if (allowWildcard && part == "*") {
            fields[field] = kAnyField;
        } else {
            // Three digits at most keeps the value small enough to compare with 255. Empty parts
            // come from text such as "1..2.3" or a trailing dot.
            if (part.empty() || part.size() > 3) {
                return std::nullopt;
            }
            int value = 0;
            for (const char c : part) {
                if (c < '0' || c > '9') {
                    return std::nullopt;
                }
                value = value * 10 + (c - '0');
            }
            if (value > 255) {
                return std::nullopt;
            }
            fields[field] = value;
        }
        ++field;
        start = i + 1;
    }
    // Fewer than four fields, as in "10.0.0", is invalid. Empty text already failed as one empty
    // field.
    if (field != fields.size()) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace

std::optional<Ipv4Octets> ParseDottedAddress(std::string_view text) {
    const auto fields = ParseFields(text, false);
    if (!fields) {
        return std::nullopt;
    }
    Ipv4Octets octets{};
    for (size_t i = 0; i < octets.size(); ++i) {
        octets[i] = static_cast<uint8_t>((*fields)[i]);
    }
    return octets;
}

bool MatchAddressPattern(std::string_view pattern, std::string_view peer) {
    const auto fields = ParseFields(pattern, true);
    const auto address = ParseDottedAddress(peer);
    if (!fields || !address) {
        return false;
    }
    for (size_t i = 0; i < address->size(); ++i) {
        if ((*fields)[i] != kAnyField && (*fields)[i] != (*address)[i]) {
            return false;
        }
    }
    return true;
}

bool MatchAddressList(std::string_view list, std::string_view peer) {
    size_t start = 0;
    // The <= lets the last pattern, with no separator after it, be read. An empty list or a
    // trailing separator yields an empty pattern, which is skipped, so "" matches nothing.
    while (start <= list.size()) {
        size_t end = list.find_first_of(",;", start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string pattern;
        for (const char c : list.substr(start, end - start)) {
            if (c != ' ') {
                pattern += c;
            }
        }
        if (!pattern.empty() && MatchAddressPattern(pattern, peer)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool IsLoopbackAddress(std::string_view peer) {
    const auto address = ParseDottedAddress(peer);
    return address && (*address)[0] == 127;
}

}  // namespace msgrelay::servers
