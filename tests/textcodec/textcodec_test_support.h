// Helpers for the conversion tests: an independent UTF-8 writer for expected values, and
// readable forms of septet strings and UTF-16 units for failure messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace msgrelay::textcodec::testing {

// UTF-8 of one code point, as RFC 3629 writes it (surrogate code points as three bytes).
inline std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 + (c / 64));
        out += static_cast<char>(0x80 + (c % 64));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 + (c / 4096));
        out += static_cast<char>(0x80 + (c / 64) % 64);
        out += static_cast<char>(0x80 + (c % 64));
    } else {
        out += static_cast<char>(0xF0 + (c / 262144));
        out += static_cast<char>(0x80 + (c / 4096) % 64);
        out += static_cast<char>(0x80 + (c / 64) % 64);
        out += static_cast<char>(0x80 + (c % 64));
    }
    return out;
}

// "41 1B 65" for a byte string: septets and code-page bytes read better as hex.
inline std::string HexBytes(std::string_view bytes) {
    std::string out;
    char pair[4];
    for (const char c : bytes) {
        snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
        out += pair;
    }
    return out;
}

inline std::string HexUnits(std::u16string_view units) {
    std::string out;
    char unit[8];
    for (const char16_t u : units) {
        snprintf(unit, sizeof unit, out.empty() ? "%04X" : " %04X", static_cast<unsigned>(u));
        out += unit;
    }
    return out;
}

}  // namespace msgrelay::textcodec::testing
