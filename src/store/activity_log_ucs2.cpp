/*
 * Turns hex-coded big-endian UTF-16 units into UTF-8. The digits are read four at a time into
 * units, unpaired surrogates are replaced, and the units are then passed to the text codec.
 */
#include "store/activity_log_ucs2.h"

#include "textcodec/text_codec.h"

namespace msgrelay {
namespace {

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> Ucs2HexToUtf8(std::string_view hex) {
    if (hex.size() % 4 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(hex.size() / 4);
    for (size_t i = 0; i < hex.size(); i += 4) {
        unsigned unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int v = textcodec::HexDigitValue(hex[i + k]);
            if (v < 0) {
                return std::nullopt;
            }
            // Each digit shifts the unit left by four bits, so "00E9" gives 0x00E9.
            unit = unit << 4 | static_cast<unsigned>(v);
        }
        units.push_back(static_cast<char16_t>(unit));
    }
    // A log line must stay valid UTF-8: a surrogate without its partner is shown as U+FFFD.
    for (size_t i = 0; i < units.size(); ++i) {
        // A valid pair such as D83D DE00 is kept and both of its units are skipped, while a lone
        // DC00 becomes U+FFFD.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            units[i] = u'\uFFFD';
        }
    }
    return textcodec::Ucs2ToUtf8(units);
}

}  // namespace msgrelay
