/*
 * Turns outbound text and binary input into the octets of an SMPP user data field. GSM septets are
 * either packed or mapped one per octet through the SMSC charset rules, with the euro and
 * NullRemap substitutions applied last. UTF-8 text is converted to code page 1252 or to UCS-2.
 * Helpers are also provided to cut septets without splitting an escape pair, to fix a
 * 7-octet-boundary length ambiguity, and to decode hex UDH and message data.
 */
#include "smpp/build_body.h"

#include "textcodec/text_codec.h"

namespace msgrelay::smpp {

namespace {

constexpr uint8_t kEscapeSeptet = 0x1B;
constexpr uint8_t kSpaceSeptet = 0x20;
constexpr int kWindowsLatin1 = 1252;
constexpr uint8_t kEuroCp1252 = 0x80;
constexpr uint8_t kEuroIso885915 = 0xA4;
constexpr uint8_t kUnmappable = 0xA8;  // sent by the 8-bit tables for anything above 0x7F

bool IsIso8859(SmscCharset charset) {
    return charset == SmscCharset::kIso88591 || charset == SmscCharset::kIso885915;
}

// GSM text converted through code page 1252 carries the euro sign as 0x80. Only iso-8859-15 moves
// it to its own position 0xA4.
void ApplyEuroRule(std::vector<uint8_t>& bytes, SmscCharset charset) {
    if (charset != SmscCharset::kIso885915) {
        return;
    }
    for (uint8_t& byte : bytes) {
        if (byte == kEuroCp1252) {
            byte = kEuroIso885915;
        }
    }
}

// This runs after every charset mapping, so a 0x00 produced by a table is replaced too.
void ApplyNullRemap(std::vector<uint8_t>& bytes, const SmscTextRules& rules) {
    if (!rules.nullRemap) {
        return;
    }
    for (uint8_t& byte : bytes) {
        if (byte == 0x00) {
            byte = *rules.nullRemap;
        }
    }
}

std::vector<uint8_t> BytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::optional<uint8_t> ParseNullRemap(std::string_view value) {
    if (value.size() != 2) {
        return std::nullopt;
    }
    bool ok = false;
    // Exactly two hex digits decode to a single octet, so index 0 is always present once `ok` is
    // set.
    const std::vector<uint8_t> byte = FromHex(value, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return byte[0];
}

std::string CutSeptets(std::string_view septets, size_t limit) {
    // A limit of 0, or text already within the limit, is returned unchanged. Otherwise, with limit
    // 3, "AB" followed by an escape pair gives "AB", because the pair would end at 4.
    if (limit == 0 || septets.size() <= limit) {
        return std::string(septets);
    }
    // Walk the characters so that an escape followed by its code is seen as one pair.
    size_t end = 0;
    while (end < limit) {
        const size_t width = static_cast<uint8_t>(septets[end]) == kEscapeSeptet ? 2 : 1;
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return std::string(septets.substr(0, end));
}

std::optional<std::string> UnpackUserData(std::string_view hex, size_t udhOctets) {
    return textcodec::UnpackSeptetsHex(hex, static_cast<unsigned>(udhOctets));
}

std::vector<uint8_t> PackSeptets(std::string_view septets) {
    std::string padded(septets);
    // Seven bits are left unused when 7·n mod 8 is 1. For example, 8 septets fill 7 octets
    // exactly, but 9 septets use only 1 bit of the eighth octet, so a space is added to make 10.
    if ((7 * padded.size()) % 8 == 1) {
        padded.push_back(static_cast<char>(kSpaceSeptet));
    }
    bool ok = false;
    std::vector<uint8_t> bytes = FromHex(textcodec::PackSeptetsHex(padded, 0), &ok);
    return bytes;
}

std::vector<uint8_t> SeptetsForSmsc(std::string_view septets, const SmscTextRules& rules) {
    std::vector<uint8_t> bytes;
    // Only iso-8859 goes through a GSM-to-Latin-1 conversion. For any other charset except Roman8
    // or Telstra with data_coding 0, the septets are passed through as they are.
    if (IsIso8859(rules.charset)) {
        bytes = BytesOf(textcodec::GsmToLatin1(septets));
        ApplyEuroRule(bytes, rules.charset);
    } else if ((rules.charset == SmscCharset::kRoman8 || rules.charset == SmscCharset::kTelstra) &&
               rules.dataCoding == 0) {
        const std::array<uint8_t, 128>& table = CharsetForwardTable(rules.charset);
        bytes.reserve(septets.size());
        for (const char c : septets) {
            const uint8_t septet = static_cast<uint8_t>(c);
            // The forward tables cover only 0 to 0x7F. A byte of 0x80 or above gets the fixed
            // substitute rather than indexing past the 128 entries.
            bytes.push_back(septet < 0x80 ? table[septet] : kUnmappable);
        }
    } else {
        bytes = BytesOf(septets);
    }
    ApplyNullRemap(bytes, rules);
    return bytes;
}

std::vector<uint8_t> TextForSmsc(std::string_view utf8, size_t limit, const SmscTextRules& rules) {
    if (IsIso8859(rules.charset)) {
        std::vector<uint8_t> bytes =
            BytesOf(textcodec::Utf8ToCodePage(utf8, kWindowsLatin1).value_or(std::string()));
        if (limit != 0 && bytes.size() > limit) {
            bytes.resize(limit);
        }
        ApplyEuroRule(bytes, rules.charset);
        ApplyNullRemap(bytes, rules);
        return bytes;
    }
    return SeptetsForSmsc(CutSeptets(textcodec::Utf8ToGsm(utf8), limit), rules);
}

std::vector<uint8_t> Ucs2Octets(std::string_view utf8) {
    const std::u16string units = textcodec::Utf8ToUcs2(utf8);
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * units.size());
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    }
    return bytes;
}

bool MendAmbiguousLength(std::vector<uint8_t>& message, size_t udhOctets) {
    const size_t total = udhOctets + message.size();
    // The check returns false for an empty message, for a total not divisible by 7, and for a last
    // octet of 2 or more, whose top seven bits are already a non-zero septet.
    if (message.empty() || total % 7 != 0 || message.back() >= 2) {
        return false;
    }
    // The last septet sits in the top seven bits of the last octet; the low bit belongs to the
    // septet before it.
    message.back() = static_cast<uint8_t>((message.back() & 0x01) | (kSpaceSeptet << 1));
    return true;
}

std::optional<OutboundOctets> DecodeOutboundOctets(const OutboundMessage& message) {
    OutboundOctets octets;
    // A UDH makes the message binary even when the binary flag is clear. A non-binary message
    // leaves `message` empty, and callers read its text from the OutboundMessage itself.
    octets.binary = message.binary || !message.udhHex.empty();
    bool udhOk = true;
    octets.udh = FromHex(message.udhHex, &udhOk);
    // More than two hex characters means the UDH holds information elements beyond its length
    // octet. Only then is it analysed.
    if (message.udhHex.size() > 2) {
        octets.analysis = AnalyseUdh(message.udhHex);
    }
    bool messageOk = true;
    if (octets.binary) {
        octets.message = FromHex(message.message, &messageOk);
    }
    if (!udhOk || !messageOk) {
        return std::nullopt;
    }
    return octets;
}

}  // namespace msgrelay::smpp
