// How the gateway reads UTF-8 (internal to the textcodec library). Message text arrives from
// HTTP forms, SMPP clients and queue files written by other programs, and is often not clean
// UTF-8; the reader never fails and never loses the rest of a text:
//   - the lead byte alone sets the length of a sequence: 0xC0.. 2 bytes, 0xE0.. 3, 0xF0.. 4,
//     0xF8.. 5, 0xFC.. 6; the low six bits of the bytes that follow are taken as they are;
//   - any byte 0x00..0xBF outside a sequence is a character with its own number, so a stray
//     continuation byte or Latin-1 text (0x80..0xBF) survives;
//   - a sequence cut off by the end of the text, a character 0 and a value beyond U+10FFFF
//     read as "-";
//   - a surrogate pair written as two three-byte sequences (as some Java senders do) reads as
//     the one character it stands for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgrelay::textcodec::utf8 {

inline constexpr char32_t kReplacement = U'-';
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

inline constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
inline constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

inline constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Reads the sequence that starts with the lead byte at p; p must be before end. Advances p past
// it. Returns the raw combined value (0 and values beyond Unicode included); `cut` is set when
// the text ended inside the sequence.
inline char32_t ReadSequence(const unsigned char*& p, const unsigned char* end, bool& cut) {
    const unsigned lead = *p++;
    cut = false;
    if (lead < 0xC0) {
        return lead;
    }
    unsigned trail;
    char32_t value;
    if (lead >= 0xFC) {
        trail = 5;
        value = lead & 0x01;
    } else if (lead >= 0xF8) {
        trail = 4;
        value = lead & 0x03;
    } else if (lead >= 0xF0) {
        trail = 3;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        trail = 2;
        value = lead & 0x0F;
    } else {
        trail = 1;
        value = lead & 0x1F;
    }
    if (static_cast<size_t>(end - p) < trail) {
        p = end;
        cut = true;
        return 0;
    }
    for (unsigned i = 0; i < trail; ++i) {
        value = (value << 6) | (p[i] & 0x3F);
    }
    p += trail;
    return value;
}

// Reads one character at p (p before end) and advances p past it.
inline char32_t ReadCharacter(const unsigned char*& p, const unsigned char* end) {
    bool cut;
    const char32_t value = ReadSequence(p, end, cut);
    if (cut || value == 0 || value > kMaxCodePoint) {
        return kReplacement;
    }
    if (IsHighSurrogate(value) && p < end && *p >= 0xE0 && *p <= 0xEF) {
        const unsigned char* next = p;
        const char32_t low = ReadSequence(next, end, cut);
        if (!cut && IsLowSurrogate(low)) {
            p = next;
            return JoinSurrogates(value, low);
        }
    }
    return value;
}

// Length of the shortest UTF-8 form of c (c at most U+10FFFF).
inline constexpr size_t EncodedLength(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the shortest UTF-8 form of c (at most U+10FFFF; a lone surrogate is written as its
// three-byte form) and returns the position after it.
inline char* WriteCharacter(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace msgrelay::textcodec::utf8
