/*
 * Computes how a long message is cut into concatenated SMS segments. SplitLongMessage validates
 * the message's own header with OwnElements and derives the single-message limit and the
 * per-segment capacity from the layout. It then returns one body, or hands the content to Cut. Cut
 * takes a kind-specific end function, which keeps escapes and surrogate pairs whole, and a body
 * function, which packs septets or writes hex. HeaderUnits and Max turn header octets and
 * configured maxima into the kind's units, and UnsegmentedLimit and SegmentCapacity both rely on
 * them.
 */
#include "routing/long_message_split.h"

#include <algorithm>
#include <cstdio>

#include "textcodec/text_codec.h"

namespace msgrelay {
namespace {

constexpr unsigned kDefaultMaxText = 160;
constexpr unsigned kDefaultMaxBinary = 140;
constexpr unsigned kMinimumMax = 40;  // smaller maxima are taken for the defaults
constexpr char kEscape = 0x1B;
constexpr char kCarriageReturn = 0x0D;

// The concatenation element with its identifier and length octets: 00 03 rr tt ss / 08 04 rrrr
// tt ss.
size_t ConcatElementOctets(bool ref16Bit) {
    return ref16Bit ? 6 : 5;
}

unsigned EffectiveMax(unsigned value, unsigned defaultValue) {
    // Example: a configured 30 gives the default; 40 stays 40.
    return value < kMinimumMax ? defaultValue : value;
}

// Units of `kind` taken by `udhOctets` of header.
size_t HeaderUnits(LongMessageKind kind, size_t udhOctets) {
    switch (kind) {
        case LongMessageKind::kGsmText:
        case LongMessageKind::kSeptets:
            // Example: 6 octets are 48 bits, and (48 + 6) / 7 = 7 septets. 7 octets are 56 bits,
            // exactly 8 septets with no fill.
            return (udhOctets * 8 + 6) / 7;  // whole septets: the header and its fill bits
        case LongMessageKind::kUnicode:
            // Rounded up to whole 16-bit units: 7 octets take 4 units.
            return (udhOctets + 1) / 2;
        case LongMessageKind::kBinary:
            return udhOctets;
    }
    return udhOctets;
}

unsigned Max(LongMessageKind kind, const SegmentLayout& layout) {
    if (kind == LongMessageKind::kGsmText || kind == LongMessageKind::kSeptets) {
        return EffectiveMax(layout.maxText, kDefaultMaxText);
    }
    const unsigned octets = EffectiveMax(layout.maxBinary, kDefaultMaxBinary);
    // UCS-2 counts 16-bit units, so 140 octets give 70.
    return kind == LongMessageKind::kUnicode ? octets / 2 : octets;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Only reached for hex digits. Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f'.
    return (c | 0x20) - 'a' + 10;
}

// The elements of a header "LL EE..." as upper-case hex, or false when it is not hex or its
// length octet disagrees with its size.
bool OwnElements(std::string_view udhHex, std::string* elements) {
    elements->clear();
    if (udhHex.empty()) {
        return true;
    }
    if (udhHex.size() % 2 != 0 || !std::all_of(udhHex.begin(), udhHex.end(), IsHexDigit)) {
        return false;
    }
    // The first octet gives the header's length without itself. Example: "050003..." of 12 hex
    // digits is 6 octets and declares 5 = 6 - 1. Any other value is refused.
    const size_t declared = static_cast<size_t>(HexValue(udhHex[0]) * 16 + HexValue(udhHex[1]));
    if (declared != udhHex.size() / 2 - 1) {
        return false;
    }
    for (const char c : udhHex.substr(2)) {
        *elements += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    return true;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The end of the segment that starts at `begin` (on a character boundary) and may hold up to
// `capacity` septets: one earlier when the last place would hold the escape of an extension
// character whose code would open the next segment.
size_t SeptetSegmentEnd(std::string_view septets, size_t begin, size_t capacity) {
    const size_t limit = std::min(septets.size(), begin + capacity);
    size_t i = begin;
    while (i < limit) {
        // An escape counts with its following code as one two-septet character; an escape at the
        // very end of the string stands alone. Example: with capacity 153 and an escape at index
        // 152, width 2 reaches 154. The segment then ends at 152, and the pair opens the next one.
        const size_t width = septets[i] == kEscape && i + 1 < septets.size() ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return i;
}

// The same for UTF-16 units and surrogate pairs.
size_t UnitSegmentEnd(std::u16string_view units, size_t begin, size_t capacity) {
    size_t end = std::min(units.size(), begin + capacity);
    // The end only moves back when at least two units remain, so a segment is never empty and Cut
    // always advances. Example: capacity 67, a high surrogate at 66 and a low one at 67 give end
    // 66.
    if (end < units.size() && end > begin + 1 && IsHighSurrogate(units[end - 1]) &&
        IsLowSurrogate(units[end])) {
        --end;
    }
    return end;
}

std::string UnitsHex(std::u16string_view units) {
    std::string hex;
    hex.reserve(units.size() * 4);
    char buffer[8];
    for (const char16_t unit : units) {
        // Four hex digits per unit, most significant first. The 8-byte buffer holds them and the
        // terminator.
        snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(unit));
        hex += buffer;
    }
    return hex;
}

std::string OctetsHex(std::string_view octets) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(octets.size() * 2);
    for (const char c : octets) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// Cuts `units` (a septet string, UTF-16 units or octets) into segments of at most `capacity`,
// each ending where `segmentEnd` says; at most `maxSegments` of them.
template <typename View, typename EndFunction, typename BodyFunction>
void Cut(View units, size_t capacity, unsigned maxSegments, EndFunction segmentEnd,
         BodyFunction body, LongMessageSplit* split) {
    size_t begin = 0;
    while (begin < units.size()) {
        // Checked before cutting, so truncated is set only when content remains past the last
        // allowed segment.
        if (split->segments.size() == maxSegments) {
            split->truncated = true;
            return;
        }
        // For any capacity of at least 2, which SplitLongMessage requires, each end function
        // returns more than `begin`, so the loop terminates.
        const size_t end = segmentEnd(units, begin, capacity);
        const View piece = units.substr(begin, end - begin);
        // units is the piece's length in the kind's units, not the length of its encoded data.
        split->segments.push_back(SegmentBody{body(piece), piece.size()});
        begin = end;
    }
}

}  // namespace

SegmentLayout SegmentLayout::FromSettings(const GlobalSettings& settings) {
    SegmentLayout layout;
    layout.maxText = settings.maxSmsSegmentLengthText;
    layout.maxBinary = settings.maxSmsSegmentLengthBinary;
    layout.concatRef16Bit = settings.concatRef16Bit;
    layout.altLongText = settings.altLongText;
    layout.sendLongMessagesAsIs = settings.sendLongMessagesAsIs;
    layout.longTextDcs = settings.longTextDcs;
    return layout;
}

unsigned UnsegmentedLimit(LongMessageKind kind, const SegmentLayout& layout, size_t udhOctets) {
    const size_t header = HeaderUnits(kind, udhOctets);
    const unsigned max = Max(kind, layout);
    // Example: GSM text carrying a 6-octet header of its own takes 160 - 7 = 153 septets. A header
    // as large as the maximum gives 0.
    return header >= max ? 0 : static_cast<unsigned>(max - header);
}

unsigned SegmentCapacity(LongMessageKind kind, const SegmentLayout& layout, size_t ownUdhOctets) {
    // One length octet covers the concatenation element and the message's own elements.
    const size_t ownElements = ownUdhOctets == 0 ? 0 : ownUdhOctets - 1;
    // Example: with no own header and an 8-bit reference, 1 + 5 = 6 octets take 7 septets, leaving
    // 160 - 7 = 153, or 152 with AltLongText.
    const size_t udhOctets = 1 + ConcatElementOctets(layout.concatRef16Bit) + ownElements;
    const bool text = kind == LongMessageKind::kGsmText || kind == LongMessageKind::kSeptets;
    const size_t lead = text && layout.altLongText ? 1 : 0;
    const size_t taken = HeaderUnits(kind, udhOctets) + lead;
    const unsigned max = Max(kind, layout);
    return taken >= max ? 0 : static_cast<unsigned>(max - taken);
}

std::string ConcatenationUdh(bool ref16Bit, uint8_t reference, unsigned total, unsigned sequence,
                             std::string_view ownElementsHex) {
    const unsigned length =
        static_cast<unsigned>(ConcatElementOctets(ref16Bit) + ownElementsHex.size() / 2);
    char buffer[32];
    if (ref16Bit) {
        snprintf(buffer, sizeof buffer, "%02X0804%04X%02X%02X", length & 0xFF, unsigned{reference},
                 total & 0xFF, sequence & 0xFF);
    } else {
        snprintf(buffer, sizeof buffer, "%02X0003%02X%02X%02X", length & 0xFF, unsigned{reference},
                 total & 0xFF, sequence & 0xFF);
    }
    return std::string(buffer) + std::string(ownElementsHex);
}

uint8_t Ucs2Dcs(uint8_t dcs) {
    // Example: 0x10 gives 0x18, 0xF1 gives 0xF9, and any value from 0x80 to 0xBF gives 0x08.
    return dcs < 0x80 || dcs > 0xBF ? static_cast<uint8_t>(dcs | 0x08) : uint8_t{0x08};
}

LongMessageSplit SplitLongMessage(std::string_view content, LongMessageKind kind, uint8_t dcs,
                                  std::string_view ownUdhHex, const SegmentLayout& layout,
                                  unsigned maxSegments) {
    LongMessageSplit split;
    // A malformed own header returns valid false with no segments.
    if (!OwnElements(ownUdhHex, &split.ownElementsHex)) {
        return split;
    }
    const size_t ownUdhOctets = ownUdhHex.size() / 2;
    const unsigned single = UnsegmentedLimit(kind, layout, ownUdhOctets);
    const unsigned capacity = SegmentCapacity(kind, layout, ownUdhOctets);
    // A segment must at least hold one whole character of two units.
    if (single == 0 || capacity < 2) {
        return split;
    }
    // 0 means the most the one-octet total allows; larger values are clamped to 255.
    maxSegments = maxSegments == 0 ? kMaxSegmentCount : std::min(maxSegments, kMaxSegmentCount);
    split.valid = true;
    split.udh = std::string(ownUdhHex);

    switch (kind) {
        case LongMessageKind::kGsmText:
        case LongMessageKind::kSeptets: {
            const bool packed = kind == LongMessageKind::kSeptets;
            // Escapes are separate septets here, so each extension character uses two units of the
            // limit.
            const std::string septets = packed ? std::string(content) : textcodec::Utf8ToGsm(content);
            split.dcs = dcs;
            if (layout.sendLongMessagesAsIs || septets.size() <= single) {
                if (packed) {
                    // The septets follow the message's own header, after its fill bits.
                    split.binary = true;
                    split.segments.push_back(SegmentBody{
                        textcodec::PackSeptetsHex(septets, static_cast<unsigned>(ownUdhOctets)),
                        septets.size()});
                } else {
                    // Plain text that fits stays UTF-8 and is not binary, but units still reports
                    // its septet count.
                    split.segments.push_back(SegmentBody{std::string(content), septets.size()});
                }
                return split;
            }
            split.segmented = true;
            split.binary = true;
            // A nonzero dcs is kept on every segment; 0 takes LongTextDCS.
            split.dcs = dcs != 0 ? dcs : layout.longTextDcs;
            // This counts the concatenation header actually written, so PackSeptetsHex can place
            // the fill bits that put the first septet after it. It matches the count
            // SegmentCapacity used.
            const unsigned udhOctets = static_cast<unsigned>(
                1 + ConcatElementOctets(layout.concatRef16Bit) + split.ownElementsHex.size() / 2);
            const bool lead = layout.altLongText;
            Cut(
                std::string_view(septets), capacity, maxSegments, SeptetSegmentEnd,
                [&](std::string_view piece) {
                    if (!lead) {
                        return textcodec::PackSeptetsHex(piece, udhOctets);
                    }
                    // The carriage return is packed ahead of the piece. Capacity already reserved
                    // one septet for it, so both fit.
                    std::string withReturn(1, kCarriageReturn);
                    withReturn += piece;
                    return textcodec::PackSeptetsHex(withReturn, udhOctets);
                },
                &split);
            return split;
        }
        case LongMessageKind::kUnicode: {
            split.binary = true;
            split.dcs = Ucs2Dcs(dcs);
            if (layout.sendLongMessagesAsIs) {
                const std::u16string cut = textcodec::Utf8ToUcs2(content, single);
                split.segments.push_back(SegmentBody{UnitsHex(cut), cut.size()});
                return split;
            }
            const std::u16string units = textcodec::Utf8ToUcs2(content);
            if (units.size() <= single) {
                split.segments.push_back(SegmentBody{UnitsHex(units), units.size()});
                return split;
            }
            split.segmented = true;
            Cut(std::u16string_view(units), capacity, maxSegments, UnitSegmentEnd, UnitsHex,
                &split);
            return split;
        }
        case LongMessageKind::kBinary: {
            split.binary = true;
            split.dcs = dcs;
            // Binary content is measured in octets as given, with no conversion.
            if (layout.sendLongMessagesAsIs || content.size() <= single) {
                split.segments.push_back(SegmentBody{OctetsHex(content), content.size()});
                return split;
            }
            split.segmented = true;
            Cut(
                content, capacity, maxSegments,
                [](std::string_view octets, size_t begin, size_t size) {
                    return std::min(octets.size(), begin + size);
                },
                OctetsHex, &split);
            return split;
        }
    }
    return split;
}

}  // namespace msgrelay
