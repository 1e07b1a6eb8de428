// 7-bit packing of septets into octets, written as hexadecimal for queue files and PDUs.
//
// Septet n occupies bits 7n.. of the octet stream, least significant bit first. When a user data
// header of u octets comes first, the text must start on the septet boundary after it: the
// packer leaves (7 - u % 7) % 7 fill bits in front of the first septet, so a 6-octet header
// (8-bit concatenation reference) gets one fill bit and a 7-octet one (16-bit reference) none.
#include <optional>

#include "textcodec/text_codec.h"

namespace msgrelay::textcodec {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kLatin1SeptetLimit = 8192;

unsigned FillBits(unsigned udhOctets) {
    return (7 - udhOctets % 7) % 7;
}

}  // namespace

std::string PackSeptetsHex(std::string_view septets, unsigned udhOctets) {
    if (septets.empty()) {
        return {};
    }
    const unsigned fill = FillBits(udhOctets);
    const size_t octets = (fill + 7 * septets.size() + 7) / 8;
    std::string hex(2 * octets, '\0');
    char* out = hex.data();
    uint32_t bits = 0;      // bits not yet written, lowest first
    unsigned count = fill;  // how many of them; the fill bits are zeros
    for (const char septet : septets) {
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(septet) & 0x7F) << count;
        count += 7;
        if (count >= 8) {
            *out++ = kHexDigits[(bits >> 4) & 0x0F];
            *out++ = kHexDigits[bits & 0x0F];
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) {
        *out++ = kHexDigits[(bits >> 4) & 0x0F];
        *out++ = kHexDigits[bits & 0x0F];
    }
    return hex;
}

std::optional<std::string> UnpackSeptetsHex(std::string_view hex, unsigned udhOctets,
                                            size_t maxSeptets) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const size_t totalBits = hex.size() / 2 * 8;
    const unsigned fill = FillBits(udhOctets);
    if (totalBits < fill) {
        return std::string();
    }
    size_t septetCount = (totalBits - fill) / 7;
    if (maxSeptets != 0 && septetCount > maxSeptets) {
        septetCount = maxSeptets;
    }
    std::string septets(septetCount, '\0');
    uint32_t bits = 0;
    unsigned count = 0;
    size_t next = 0;  // next hex pair
    bool skippedFill = fill == 0;
    for (size_t i = 0; i < septetCount; ++i) {
        while (count < 7 || !skippedFill) {
            const int high = HexDigitValue(hex[next]);
            const int low = HexDigitValue(hex[next + 1]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            next += 2;
            bits |= static_cast<uint32_t>(high << 4 | low) << count;
            count += 8;
            if (!skippedFill) {
                bits >>= fill;
                count -= fill;
                skippedFill = true;
            }
        }
        septets[i] = static_cast<char>(bits & 0x7F);
        bits >>= 7;
        count -= 7;
    }
    // The rest of the text must still be hex, even where the limit left it unread.
    for (; next < hex.size(); ++next) {
        if (HexDigitValue(hex[next]) < 0) {
            return std::nullopt;
        }
    }
    // Seven spare bits at the very end are indistinguishable from a septet 0 ("@"): when the
    // data ends exactly on a septet boundary, a last septet 0 is the sender's padding.
    const bool readToEnd = fill + 7 * septetCount == totalBits;
    if (readToEnd && septetCount > 0 && septets.back() == 0) {
        septets.pop_back();
    }
    return septets;
}

std::optional<std::string> UnpackSeptetsToLatin1(std::string_view hex, unsigned udhOctets) {
    std::optional<std::string> septets = UnpackSeptetsHex(hex, udhOctets, kLatin1SeptetLimit);
    if (!septets) {
        return std::nullopt;
    }
    return GsmToLatin1(*septets);
}

}  // namespace msgrelay::textcodec
