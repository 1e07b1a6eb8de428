/*
 * Converts between the text the library is given and the hex forms carried in UCP fields: IRA and
 * UCS-2 message text, 7-bit packed alphanumeric sender addresses, and the XSer extra services with
 * UDH and data coding. Character set work goes through textcodec; this code adds the hex layer,
 * byte order, length prefixes and type-length-value framing. The decoders return nullopt on odd
 * lengths, bad hex or short data and never return partial output.
 */
#include "emilink/ucp_fields.h"

#include <cctype>

#include "textcodec/text_codec.h"

namespace msgrelay::emilink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kMaxAlphanumericChars = 11;

}  // namespace

std::string HexEncode(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Digits are always upper case, which hex fields and the XSer built from them can take as
        // they stand.
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    return hex;
}

std::optional<std::string> HexDecode(std::string_view hex) {
    // Odd-length input cannot form whole bytes and is refused as a whole.
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = textcodec::HexDigitValue(hex[i]);
        const int low = textcodec::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return bytes;
}

std::string TextToIraHex(std::string_view utf8) {
    // The text is mapped to the GSM alphabet first and then to Latin-1 bytes, so characters
    // outside GSM are lost in the same way on both paths.
    return HexEncode(textcodec::GsmToLatin1(textcodec::Utf8ToGsm(utf8)));
}

std::optional<std::string> IraHexToText(std::string_view hex) {
    std::optional<std::string> bytes = HexDecode(hex);
    if (!bytes) {
        return std::nullopt;
    }
    return textcodec::GsmToUtf8(textcodec::Latin1ToGsm(*bytes));
}

std::string TextToUcs2Hex(std::string_view utf8) {
    const std::u16string units = textcodec::Utf8ToUcs2(utf8);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Each unit goes high byte first: U+00E9 becomes the bytes 00 E9, hex "00E9".
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return HexEncode(bytes);
}

std::optional<std::string> Ucs2HexToText(std::string_view hex) {
    std::optional<std::string> bytes = HexDecode(hex);
    // An odd byte count cannot form whole 16-bit units and is refused.
    if (!bytes || bytes->size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(bytes->size() / 2);
    for (size_t i = 0; i < bytes->size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) << 8 |
                                              static_cast<unsigned char>((*bytes)[i + 1])));
    }
    return textcodec::Ucs2ToUtf8(units);
}

std::string EncodeAlphanumericAddress(std::string_view utf8) {
    const std::string septets = textcodec::Utf8ToGsm(utf8, kMaxAlphanumericChars);
    // An extension character taken last may run one beyond the limit; keep whole characters.
    std::string_view kept(septets);
    if (kept.size() > kMaxAlphanumericChars) {
        kept = kept.substr(0, kMaxAlphanumericChars);
        // A trailing 0x1B is the first half of a two-septet extension character whose second half
        // was cut; dropping it keeps whole characters.
        if (!kept.empty() && kept.back() == 0x1B) {
            kept.remove_suffix(1);
        }
    }
    // The length prefix counts semi-octets of packed bits, rounded up: 11 septets are 77 bits, (77
    // + 3) / 4 = 20, written "14".
    const size_t semiOctets = (kept.size() * 7 + 3) / 4;
    const char length[3] = {kHexDigits[semiOctets >> 4], kHexDigits[semiOctets & 0x0F], 0};
    return std::string(length) + textcodec::PackSeptetsHex(kept, 0);
}

std::optional<std::string> DecodeAlphanumericAddress(std::string_view oadc) {
    if (oadc.size() < 2) {
        return std::nullopt;
    }
    const int high = textcodec::HexDigitValue(oadc[0]);
    const int low = textcodec::HexDigitValue(oadc[1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    const size_t semiOctets = static_cast<size_t>(high << 4 | low);
    const std::string_view packed = oadc.substr(2);
    // The packed hex may have one digit more than the count, the padding to a whole octet when the
    // count is odd.
    if (packed.size() < semiOctets || packed.size() > semiOctets + 1) {
        return std::nullopt;
    }
    // The count back to septets rounds down: 20 semi-octets give 80 bits, 80 / 7 = 11 septets.
    const size_t septetCount = semiOctets * 4 / 7;
    if (septetCount == 0) {
        return std::string();
    }
    std::optional<std::string> septets = textcodec::UnpackSeptetsHex(packed, 0, septetCount);
    if (!septets) {
        return std::nullopt;
    }
    return textcodec::GsmToUtf8(*septets);
}

bool IsNumericAddress(std::string_view address) {
    // A numeric address is 1 to 16 decimal digits and nothing else.
    if (address.empty() || address.size() > 16) {
        return false;
    }
    for (char c : address) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string EncodeXSer(const ExtraServices& services) {
    std::string xser;
    const size_t udhOctets = services.udhHex.size() / 2;
    // The UDH element is type 01 with its octet count, and it is left out when the count is 0 or
    // over 255, since one byte holds the length.
    if (udhOctets > 0 && udhOctets <= 0xFF) {
        xser.append("01");
        xser.push_back(kHexDigits[udhOctets >> 4]);
        xser.push_back(kHexDigits[udhOctets & 0x0F]);
        for (char c : services.udhHex) {
            xser.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    if (services.dcs >= 0 && services.dcs <= 0xFF) {
        // The DCS element is type 02 with length 01 and one octet: DCS 8 gives "020108". A
        // negative dcs leaves it out.
        xser.append("0201");
        xser.push_back(kHexDigits[services.dcs >> 4]);
        xser.push_back(kHexDigits[services.dcs & 0x0F]);
    }
    return xser;
}

std::optional<ExtraServices> DecodeXSer(std::string_view xser) {
    ExtraServices services;
    while (!xser.empty()) {
        if (xser.size() < 4) {
            return std::nullopt;
        }
        const std::optional<std::string> head = HexDecode(xser.substr(0, 4));
        if (!head) {
            return std::nullopt;
        }
        const auto type = static_cast<unsigned char>((*head)[0]);
        const size_t length = static_cast<unsigned char>((*head)[1]);
        // The element's data must fit in what remains; the length is in octets, so it takes twice
        // as many hex digits.
        if (xser.size() < 4 + length * 2) {
            return std::nullopt;
        }
        const std::string_view data = xser.substr(4, length * 2);
        if (!HexDecode(data)) {
            return std::nullopt;
        }
        // Types other than 01 and 02 are checked as hex and then skipped, and a later UDH element
        // replaces an earlier one.
        if (type == 0x01) {
            services.udhHex.assign(data);
        } else if (type == 0x02 && length == 1) {
            services.dcs = static_cast<unsigned char>((*HexDecode(data))[0]);
        }
        xser.remove_prefix(4 + length * 2);
    }
    return services;
}

bool IsUcs2DataCoding(int dcs) {
    if (dcs < 0) {
        return false;
    }
    const int group = dcs & 0xF0;
    // In the general groups 0x00 to 0x3F, bits 2 and 3 equal to 10 select UCS-2: 0x08 and 0x18 are
    // UCS-2, 0x04 is not.
    if (group <= 0x30) {
        return (dcs & 0x0C) == 0x08;  // general data coding, compressed or not
    }
    return group == 0xE0;  // message waiting group, UCS-2 stored
}

}  // namespace msgrelay::emilink
