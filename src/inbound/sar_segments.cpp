/*
 * Pure helpers for concatenated-message segments: reading a user data header's concatenation and
 * port elements, and building and parsing ".SAR" file names. SarFileName joins the escaped sender
 * with reference, total and sequence. ParseSarFileName splits a name back at its last three "-".
 * That split is reliable because SafeSenderName escapes every "-" in the sender.
 */
#include "inbound/sar_segments.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

constexpr size_t kMaxUdhOctets = 399;
constexpr size_t kMaxSafeSender = 96;
constexpr std::string_view kSarExtension = ".SAR";

bool IsSafeNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+';
}

// At most 10 digits, so even a hex value fits in 64 bits. A digit at or above `base` is rejected,
// so "a" fails in decimal.
std::optional<uint64_t> ParseNumber(std::string_view text, int base) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = textcodec::HexDigitValue(c);
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return value;
}

}  // namespace

bool UdhInfo::IsSegment() const {
    return concatenated && total >= 1 && sequence >= 1 && sequence <= total;
}

UdhInfo ScanUdh(std::string_view udhHex) {
    UdhInfo info;
    std::vector<uint8_t> octets = textcodec::LeadingHexOctets(udhHex, kMaxUdhOctets);
    size_t at = 0;
    // For "050003A20301" the first octet 5 equals the five octets after it, so it is skipped as
    // the length. Element 0 then gives reference 0xA2, total 3, sequence 1.
    if (!octets.empty() && octets[0] == octets.size() - 1) {
        at = 1;  // the length octet
    }
    // Each element needs at least its identifier and length octets.
    while (at + 2 <= octets.size()) {
        const uint8_t element = octets[at];
        const size_t length = octets[at + 1];
        const size_t value = at + 2;
        if (value + length > octets.size()) {
            break;
        }
        // When several concatenation elements appear, the last one wins.
        if (element == 0x00 && length >= 3) {
            info.concatenated = true;
            info.reference = octets[value];
            info.total = octets[value + 1];
            info.sequence = octets[value + 2];
        } else if (element == 0x08 && length >= 4) {
            info.concatenated = true;
            // Element 8 carries a 16-bit reference, so it can reach 0xFFFF.
            info.reference = static_cast<uint32_t>(octets[value] << 8 | octets[value + 1]);
            info.total = octets[value + 2];
            info.sequence = octets[value + 3];
        } else if (element == 0x05 && length >= 2) {
            info.destinationPort = static_cast<uint16_t>(octets[value] << 8 | octets[value + 1]);
            // The source port is read only when the element has four value octets.
            if (length >= 4) {
                info.sourcePort = static_cast<uint16_t>(octets[value + 2] << 8 | octets[value + 3]);
            }
        }
        at = value + length;
    }
    return info;
}

std::string SafeSenderName(std::string_view sender) {
    std::string safe;
    for (const char c : sender) {
        if (IsSafeNameChar(c)) {
            safe += c;
        } else {
            char escaped[4];
            // Each byte outside the kept set becomes "_" and two hex digits: a space gives "_20".
            std::snprintf(escaped, sizeof escaped, "_%02X", static_cast<unsigned char>(c));
            safe += escaped;
        }
    }
    // A non-empty sender always yields a kept character or a three-character escape, so "_" alone
    // marks only the empty sender.
    if (safe.empty()) {
        return "_";
    }
    // A safe form longer than 96 characters is cut to 96, and "_H" plus 16 hex digits follow, for
    // 114 characters.
    if (safe.size() > kMaxSafeSender) {
        // FNV-1a of the whole sender keeps two long senders with one beginning apart.
        uint64_t hash = 1469598103934665603ull;
        for (const char c : sender) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char tail[24];
        std::snprintf(tail, sizeof tail, "_H%016llX", static_cast<unsigned long long>(hash));
        safe = safe.substr(0, kMaxSafeSender) + tail;
    }
    return safe;
}

std::string SarFileName(std::string_view sender, uint32_t reference, unsigned total,
                        unsigned sequence) {
    char numbers[48];
    // The reference is in lower-case unpadded hex; total and sequence are in decimal. Sender
    // "+4477", reference 0xA2, 3, 1 gives "+4477-a2-3-1.SAR".
    std::snprintf(numbers, sizeof numbers, "-%x-%u-%u", reference, total, sequence);
    return SafeSenderName(sender) + numbers + std::string(kSarExtension);
}

std::optional<SarName> ParseSarFileName(std::string_view name) {
    // The extension is matched case-insensitively, and something must precede it.
    if (name.size() <= kSarExtension.size() ||
        strncasecmp(name.data() + name.size() - kSarExtension.size(), kSarExtension.data(),
                    kSarExtension.size()) != 0) {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, name.size() - kSarExtension.size());
    const size_t last = stem.rfind('-');
    // A separator at position 0 would leave an empty piece before it, so such names are rejected.
    if (last == std::string_view::npos || last == 0) {
        return std::nullopt;
    }
    const size_t middle = stem.rfind('-', last - 1);
    if (middle == std::string_view::npos || middle == 0) {
        return std::nullopt;
    }
    const size_t first = stem.rfind('-', middle - 1);
    if (first == std::string_view::npos || first == 0) {
        return std::nullopt;
    }
    const auto reference = ParseNumber(stem.substr(first + 1, middle - first - 1), 16);
    const auto total = ParseNumber(stem.substr(middle + 1, last - middle - 1), 10);
    const auto sequence = ParseNumber(stem.substr(last + 1), 10);
    // Total and sequence fit one header octet. The reference may go up to kUnnumberedReference.
    if (!reference || !total || !sequence || *total > 255 || *sequence > 255 ||
        *reference > kUnnumberedReference) {
        return std::nullopt;
    }
    SarName parsed;
    // The group keeps the sender, reference and total text, so every segment of one message shares
    // it.
    parsed.group = std::string(stem.substr(0, last));
    parsed.reference = static_cast<uint32_t>(*reference);
    parsed.total = static_cast<unsigned>(*total);
    parsed.sequence = static_cast<unsigned>(*sequence);
    return parsed;
}

}  // namespace msgrelay::inbound
