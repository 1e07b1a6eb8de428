// Runs the gateway's text conversions on request, for the cross-check against independent
// implementations (tests/peers/gsm_crosscheck.mjs). One request per line on standard input,
// one JSON object per line on standard output, in the same order. Texts travel as hex of their
// UTF-8 bytes, so any byte survives the pipe.
//
//   text <utf8 hex>
//       -> {"septets":N,"unicode":B,"units":N,"segments":N,"packed":"HEX"}
//   pack <udh octets> <utf8 hex>  -> {"packed":"HEX"}  (Utf8ToGsm, then PackSeptetsHex)
//   unpack <udh octets> <hex>     -> {"text":"<utf8 hex>"} or {"error":"..."}
//
// "segments" follows the gateway's rule for long messages: a GSM text of up to 160 septets,
// or a UCS-2 text of up to 70 units, is one message; longer ones go in segments of 153 septets
// or 67 units, and a segment ends early rather than split an extension character (escape and
// code) or a surrogate pair.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "textcodec/text_codec.h"

namespace {

namespace codec = msgrelay::textcodec;

constexpr std::size_t kSingleGsm = 160;
constexpr std::size_t kSegmentGsm = 153;
constexpr std::size_t kSingleUcs2 = 70;
constexpr std::size_t kSegmentUcs2 = 67;

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2) {
            return std::nullopt;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Segments of at most `perSegment` items; a segment whose last item would be `IsLead` (the
// first half of a two-item character) ends before it.
template <typename Items, typename IsLead>
std::size_t CountSegments(const Items& items, std::size_t single, std::size_t perSegment,
                          IsLead isLead) {
    if (items.size() <= single) {
        return 1;
    }
    std::size_t segments = 0;
    std::size_t at = 0;
    while (at < items.size()) {
        std::size_t end = std::min(at + perSegment, items.size());
        if (end < items.size() && isLead(items[end - 1])) {
            --end;
        }
        at = end;
        ++segments;
    }
    return segments;
}

std::string DescribeText(const std::string& text) {
    const bool unicode = codec::RequiresUnicode(text);
    const std::string septets = codec::Utf8ToGsm(text);
    const std::u16string units = codec::Utf8ToUcs2(text);
    const std::size_t segments =
        unicode ? CountSegments(units, kSingleUcs2, kSegmentUcs2,
                                [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; })
                : CountSegments(septets, kSingleGsm, kSegmentGsm,
                                [](char septet) { return septet == '\x1B'; });
    return "{\"septets\":" + std::to_string(codec::GsmSeptetCount(text)) +
           ",\"unicode\":" + (unicode ? "true" : "false") +
           ",\"units\":" + std::to_string(units.size()) +
           ",\"segments\":" + std::to_string(segments) + ",\"packed\":\"" +
           codec::PackSeptetsHex(septets, 0) + "\"}";
}

std::optional<unsigned> ParseOctets(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

std::string Error(std::string_view message) {
    return "{\"error\":\"" + std::string(message) + "\"}";
}

std::string Answer(std::string_view line) {
    const std::size_t space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (command == "text") {
        const auto text = FromHex(rest);
        return text ? DescribeText(*text) : Error("text is not hex");
    }
    if (command == "pack" || command == "unpack") {
        const std::size_t split = rest.find(' ');
        const auto octets = ParseOctets(rest.substr(0, split));
        const std::string_view data = split == std::string_view::npos ? "" : rest.substr(split + 1);
        if (!octets) {
            return Error("bad header length");
        }
        if (command == "pack") {
            const auto text = FromHex(data);
            return text ? "{\"packed\":\"" +
                              codec::PackSeptetsHex(codec::Utf8ToGsm(*text), *octets) + "\"}"
                        : Error("text is not hex");
        }
        const auto septets = codec::UnpackSeptetsHex(data, *octets);
        return septets ? "{\"text\":\"" + ToHex(codec::GsmToUtf8(*septets)) + "\"}"
                       : Error("data is not hex");
    }
    return Error("unknown request");
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::cout << Answer(line) << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
