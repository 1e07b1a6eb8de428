// Data coding classes, the message-class remap, the SMSCCharset names, user data header
// analysis and the hex text in which binary data travels between the gateway and the library.
#include "smpp/data_coding.h"

#include <strings.h>
#include <cctype>

#include "textcodec/text_codec.h"

namespace msgrelay::smpp {

namespace {

// Indexed by a nibble value 0-15, so ToHex emits upper-case digits.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The size test comes first, so strncasecmp only ever compares strings of equal length; "IA5X"
// does not match "IA5".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Examples through the branches: 0x08 has alphabet bits 10 and is UCS-2, 0x04 has 01 and is
// binary, 0x48 is UCS-2, 0x50 falls in 0x40-0xBF and is binary, 0xF4 has bit 0x04 set and is
// binary, 0xF1 is 7-bit.
DcsClass ClassOfDataCoding(uint8_t dc) {
    // Below 0x40 the general coding group: bits 3-2 give the alphabet (00 default, 01 8-bit,
    // 10 UCS-2). 0x02 is the SMPP "8-bit binary" value of the same range.
    if (dc < 0x40) {
        const unsigned alphabet = (dc >> 2) & 0x03;
        if (alphabet == 0x02) {
            return DcsClass::kUcs2;
        }
        if (alphabet == 0x01 || dc == 0x02) {
            return DcsClass::kBinary;
        }
        return DcsClass::kSevenBit;
    }
    if (dc == 0x48) {
        return DcsClass::kUcs2;
    }
    if (dc <= 0xBF) {
        return DcsClass::kBinary;
    }
    if (dc >= 0xE0 && dc <= 0xEF) {
        return DcsClass::kUcs2;
    }
    if (dc >= 0xF0 && (dc & 0x04) != 0) {
        return DcsClass::kBinary;
    }
    return DcsClass::kSevenBit;  // 0xC0-0xDF, 0xF0-0xF3, 0xF8-0xFB
}

// Example: 0x12 keeps its low two bits and becomes 0xF2; 0x19 becomes 0x08; 0x14 is outside both
// ranges and is returned as is.
uint8_t RemapMessageClassDataCoding(uint8_t dc) {
    if (dc >= 0x10 && dc <= 0x13) {
        return static_cast<uint8_t>(0xF0 | (dc & 0x03));
    }
    if (dc >= 0x18 && dc <= 0x1B) {
        return 0x08;
    }
    return dc;
}

// Only exact names match, compared without case; "gsm", an empty value or any misspelling all fall
// through to kGsm.
SmscCharset ParseSmscCharset(std::string_view value) {
    if (EqualsNoCase(value, "IA5")) {
        return SmscCharset::kIa5;
    }
    if (EqualsNoCase(value, "iso-8859-1")) {
        return SmscCharset::kIso88591;
    }
    if (EqualsNoCase(value, "iso-8859-15")) {
        return SmscCharset::kIso885915;
    }
    if (EqualsNoCase(value, "Telstra")) {
        return SmscCharset::kTelstra;
    }
    if (EqualsNoCase(value, "Roman8")) {
        return SmscCharset::kRoman8;
    }
    return SmscCharset::kGsm;
}

// Example: "0500030A0201" decodes to six octets with length octet 5, then one element 0x00 of
// length 3 gives reference 0x0A, total 2 and sequence 1, and valid is true with no reduced header.
UdhAnalysis AnalyseUdh(std::string_view udhHex) {
    UdhAnalysis result;
    bool ok = false;
    result.udh = FromHex(udhHex, &ok);
    // Bad hex, fewer than two octets, or a length octet other than the count of octets after it
    // all return with valid false and only udh set.
    if (!ok || result.udh.size() < 2 || result.udh[0] != result.udh.size() - 1) {
        return result;
    }
    const std::vector<uint8_t>& udh = result.udh;
    std::vector<uint8_t> others;
    size_t at = 1;
    while (at < udh.size()) {
        // Every element needs its identifier, its length and that many octets inside the header.
        if (at + 2 > udh.size() || at + 2 + udh[at + 1] > udh.size()) {
            // A fresh result drops any ports or concatenation taken from earlier elements; only
            // the decoded bytes are kept.
            UdhAnalysis invalid;
            invalid.udh = std::move(result.udh);
            return invalid;
        }
        const uint8_t iei = udh[at];
        const uint8_t length = udh[at + 1];
        const uint8_t* data = &udh[at + 2];
        // For a longer element only its first four octets are read, but at still steps over all of
        // it.
        if (iei == 0x05 && length > 3) {
            result.destinationPort = static_cast<uint16_t>(data[0] << 8 | data[1]);
            result.sourcePort = static_cast<uint16_t>(data[2] << 8 | data[3]);
        } else if (iei == 0x08 && length > 3) {
            result.reference = static_cast<uint16_t>(data[0] << 8 | data[1]);
            result.total = data[2];
            result.sequence = data[3];
        } else if (iei == 0x00 && length > 2) {
            result.reference = data[0];
            result.total = data[1];
            result.sequence = data[2];
        } else {
            // The whole element is copied, identifier and length octet included.
            others.insert(others.end(), udh.begin() + static_cast<std::ptrdiff_t>(at),
                          udh.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        }
        at += 2 + length;
    }
    if (!others.empty()) {
        // At most 254 octets of elements fit a 255-octet header, so the length octet holds them.
        result.hasOtherElements = true;
        result.reducedUdh.reserve(others.size() + 1);
        result.reducedUdh.push_back(static_cast<uint8_t>(others.size()));
        result.reducedUdh.insert(result.reducedUdh.end(), others.begin(), others.end());
    }
    result.valid = true;
    return result;
}

std::string ToHex(const uint8_t* data, size_t size) {
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kHexDigits[data[i] >> 4]);
        hex.push_back(kHexDigits[data[i] & 0x0F]);
    }
    return hex;
}

// ok is cleared first, so every early return leaves it false; empty text yields an empty vector
// with ok true.
std::vector<uint8_t> FromHex(std::string_view hex, bool* ok) {
    if (ok != nullptr) {
        *ok = false;
    }
    if (hex.size() % 2 != 0) {
        return {};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = textcodec::HexDigitValue(hex[i]);
        const int low = textcodec::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return bytes;
}

}  // namespace msgrelay::smpp
