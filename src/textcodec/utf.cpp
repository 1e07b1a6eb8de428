// UTF-8 <-> UTF-16 code units. The gateway sends Unicode messages as UCS-2 on the air
// interface; phones read the units as UTF-16, so a character above U+FFFF (an emoji) goes out as
// a surrogate pair and comes back as one character.
#include <algorithm>

#include "textcodec/text_codec.h"
#include "textcodec/utf8_reader.h"

namespace msgrelay::textcodec {

std::u16string Utf8ToUcs2(std::string_view utf8, size_t maxUnits) {
    const size_t limit = maxUnits == 0 ? utf8.size() : std::min(maxUnits, utf8.size());
    // Every input byte yields at most one unit (a four-byte sequence two), so `limit` bounds
    // the output.
    std::u16string units(limit, u'\0');
    char16_t* out = units.data();
    char16_t* const outEnd = out + limit;
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end && out < outEnd) {
        if (*p < 0x80) {
            *out++ = *p != 0 ? *p : u'-';
            ++p;
            continue;
        }
        const char32_t c = utf8::ReadCharacter(p, end);
        if (c < 0x10000) {
            *out++ = static_cast<char16_t>(c);
        } else {
            if (outEnd - out < 2) {
                break;  // a pair is never cut in half: the limit ends the text before it
            }
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    units.resize(static_cast<size_t>(out - units.data()));
    return units;
}

std::string Ucs2ToUtf8(std::u16string_view units) {
    // Three bytes per unit at most; a pair takes four bytes for two units.
    std::string text(units.size() * 3, '\0');
    char* out = text.data();
    const char16_t* p = units.data();
    const char16_t* const end = p + units.size();
    while (p < end) {
        const char32_t unit = *p++;
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (utf8::IsHighSurrogate(unit) && p < end && utf8::IsLowSurrogate(*p)) {
            out = utf8::WriteCharacter(out, utf8::JoinSurrogates(unit, *p++));
        } else {
            out = utf8::WriteCharacter(out, unit);
        }
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

}  // namespace msgrelay::textcodec
