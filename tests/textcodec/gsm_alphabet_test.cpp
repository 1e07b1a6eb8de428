// The GSM default alphabet, its extension table and the look-alikes, in both directions and
// from both text forms (UTF-8 and 8-bit).
#include <gtest/gtest.h>

#include <string>

#include "textcodec/text_codec.h"
#include "textcodec_test_support.h"

namespace msgrelay::textcodec {
namespace {

using testing::HexBytes;
using testing::Utf8Of;

constexpr char32_t kEscapePosition = 0;

// The default alphabet as 3GPP TS 23.038 section 6.2.1 lists it, septet by septet, in Unicode
// code points. 0x1B is the escape to the extension table.
// clang-format off
constexpr char32_t kDefaultAlphabet[128] = {
    U'@', U'£', U'$', U'¥', U'è', U'é', U'ù', U'ì', U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å',
    U'Δ', U'_', U'Φ', U'Γ', U'Λ', U'Ω', U'Π', U'Ψ', U'Σ', U'Θ', U'Ξ', kEscapePosition, U'Æ', U'æ',
    U'ß', U'É', U' ', U'!', U'"', U'#', U'¤', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-',
    U'.', U'/', U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=',
    U'>', U'?', U'¡', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M',
    U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'Ä', U'Ö', U'Ñ',
    U'Ü', U'§', U'¿', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm',
    U'n', U'o', U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ä', U'ö', U'ñ',
    U'ü', U'à',
};
// clang-format on

bool IsGreek(char32_t c) {
    return c >= 0x0391 && c <= 0x03A9;
}

// The nine extension characters the gateway sends (TS 23.038 section 6.2.1.1, without the form
// feed): code after the escape, and the character.
struct Extension {
    char code;
    char32_t character;
    char latin1;  // its Windows-1252 byte
};
constexpr Extension kExtensions[] = {
    {0x14, U'^', '^'},   {0x28, U'{', '{'}, {0x29, U'}', '}'},
    {0x2F, U'\\', '\\'}, {0x3C, U'[', '['}, {0x3D, U'~', '~'},
    {0x3E, U']', ']'},   {0x40, U'|', '|'}, {0x65, U'€', '\x80'},
};

TEST(GsmAlphabet, EveryDefaultCharacterGoesBothWaysFromUtf8) {
    for (unsigned septet = 0; septet < 128; ++septet) {
        const char32_t c = kDefaultAlphabet[septet];
        if (c == kEscapePosition) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "septet 0x" << std::hex << septet);
        const std::string septets(1, static_cast<char>(septet));
        EXPECT_EQ(HexBytes(Utf8ToGsm(Utf8Of(c))), HexBytes(septets));
        EXPECT_EQ(GsmToUtf8(septets), Utf8Of(c));
        EXPECT_FALSE(RequiresUnicode(Utf8Of(c)));
        EXPECT_EQ(GsmSeptetCount(Utf8Of(c)), 1u);
    }
}

TEST(GsmAlphabet, EveryDefaultCharacterGoesBothWaysFromLatin1) {
    for (unsigned septet = 0; septet < 128; ++septet) {
        const char32_t c = kDefaultAlphabet[septet];
        if (c == kEscapePosition) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "septet 0x" << std::hex << septet);
        const std::string septets(1, static_cast<char>(septet));
        if (IsGreek(c)) {
            // No 8-bit form: the Greek capitals read "-".
            EXPECT_EQ(GsmToLatin1(septets), "-");
            continue;
        }
        const std::string latin1(1, static_cast<char>(c));  // all below U+0100
        EXPECT_EQ(HexBytes(Latin1ToGsm(latin1)), HexBytes(septets));
        EXPECT_EQ(HexBytes(GsmToLatin1(septets)), HexBytes(latin1));
    }
}

TEST(GsmAlphabet, NineExtensionCharactersTakeTwoSeptets) {
    for (const Extension& e : kExtensions) {
        SCOPED_TRACE(Utf8Of(e.character));
        const std::string septets = std::string("\x1B") + e.code;
        EXPECT_EQ(HexBytes(Utf8ToGsm(Utf8Of(e.character))), HexBytes(septets));
        EXPECT_EQ(GsmToUtf8(septets), Utf8Of(e.character));
        EXPECT_EQ(HexBytes(Latin1ToGsm(std::string(1, e.latin1))), HexBytes(septets));
        EXPECT_EQ(HexBytes(GsmToLatin1(septets)), HexBytes(std::string(1, e.latin1)));
        EXPECT_EQ(GsmSeptetCount(Utf8Of(e.character)), 2u);
        EXPECT_FALSE(RequiresUnicode(Utf8Of(e.character)));
    }
}

TEST(GsmAlphabet, OtherEscapesReadAsOneHyphen) {
    // Escape rules: an unknown code after the escape (the form feed 0x0A among them) gives "-"
    // and uses up both septets; an escape at the very end gives "-"; bytes with the top bit
    // set are no septets and are skipped.
    struct Case {
        std::string septets;
        std::string utf8;
        std::string latin1;
    };
    // clang-format off
    const Case cases[] = {
        {"\x1B\x0A", "-", "-"},
        {"A\x1B\x41Z", "A-Z", "A-Z"},
        {"\x1B\x1B\x3C", "-<", "-<"},
        {"AB\x1B", "AB-", "AB-"},
        {"\x1B", "-", "-"},
        {"A\x80\xFF" "B", "AB", "AB"},
        {"\x1B\xBC", "-", "-"},
        {"", "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.septets));
        EXPECT_EQ(GsmToUtf8(c.septets), c.utf8);
        EXPECT_EQ(GsmToLatin1(c.septets), c.latin1);
    }
}

// Characters outside the alphabet and what they are sent as (the gateway's look-alike list).
struct LookalikeGroup {
    const char* sources;  // UTF-8, or Windows-1252 bytes where `windows1252` is set
    char32_t target;
    bool windows1252;
};
// clang-format off
constexpr LookalikeGroup kLookalikes[] = {
    {"ÀÁÂÃ", U'A', false},    {"ÈÊË", U'E', false},       {"ÌÍÎÏ", U'I', false},
    {"ÒÓÔÕ", U'O', false},    {"\x8C", U'O', true},       {"ÙÚÛ", U'U', false},
    {"Ý", U'Y', false},       {"\x9F", U'Y', true},       {"Ð", U'D', false},
    {"\x8A", U'S', true},     {"\x8E", U'Z', true},       {"®", U'R', false},
    {"áâãª", U'a', false},    {"êë", U'e', false},        {"íîï", U'i', false},
    {"óôõ°", U'o', false},    {"\x9C", U'o', true},       {"úûµ", U'u', false},
    {"ýÿ", U'y', false},      {"ð", U'd', false},         {"\x9A", U's', true},
    {"\x9E", U'z', true},     {"¢©", U'c', false},        {"\x83", U'f', true},
    {"\x86", U't', true},     {"×", U'x', false},         {"º", U'0', false},
    {"¹", U'1', false},       {"²", U'2', false},         {"³", U'3', false},
    {"ç", U'Ç', false},       {"`´", U'\'', false},       {"\x82\x8B\x91\x92\x9B", U'\'', true},
    {"«»", U'"', false},      {"\x84\x93\x94", U'"', true}, {"·", U'.', false},
    {"\x85\x95", U'.', true}, {"\xC2\xA0", U' ', false},
};
// clang-format on

// Latin-1 bytes of a UTF-8 string whose characters are all below U+0100.
std::string Latin1Of(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(((b & 0x1F) << 6) | (utf8[++i] & 0x3F));
        }
    }
    return out;
}

int SeptetOfCharacter(char32_t c) {
    if (c == kEscapePosition) {
        return -1;  // U+0000 has no septet; the marker of the escape position is no character
    }
    for (int septet = 0; septet < 128; ++septet) {
        if (kDefaultAlphabet[septet] == c) {
            return septet;
        }
    }
    return -1;
}

// Expected septets of one Windows-1252 byte, from the alphabet, the extension list and the
// look-alike list above; "-" for everything else.
std::string ExpectedSeptets(unsigned char byte) {
    if (byte == 0x98) {
        return "\x1B\x3D";  // small tilde: sent as "~"
    }
    if (byte == 0xA6) {
        return "\x1B\x40";  // broken bar: sent as "|"
    }
    for (const Extension& e : kExtensions) {
        if (static_cast<unsigned char>(e.latin1) == byte) {
            return std::string("\x1B") + e.code;
        }
    }
    const bool sameAsUnicode = byte < 0x80 || byte >= 0xA0;
    if (sameAsUnicode && byte != 0x1B) {
        if (const int septet = SeptetOfCharacter(byte); septet >= 0) {
            return std::string(1, static_cast<char>(septet));
        }
    }
    for (const LookalikeGroup& group : kLookalikes) {
        const std::string sources =
            group.windows1252 ? std::string(group.sources) : Latin1Of(group.sources);
        if (sources.find(static_cast<char>(byte)) != std::string::npos) {
            return std::string(1, static_cast<char>(SeptetOfCharacter(group.target)));
        }
    }
    return "-";
}

TEST(GsmAlphabet, EveryEightBitCharacterHasItsSeptets) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << byte);
        EXPECT_EQ(HexBytes(Latin1ToGsm(std::string(1, static_cast<char>(byte)))),
                  HexBytes(ExpectedSeptets(static_cast<unsigned char>(byte))));
    }
}

TEST(GsmAlphabet, LookalikesFromUtf8) {
    for (const LookalikeGroup& group : kLookalikes) {
        if (group.windows1252) {
            continue;
        }
        const std::string latin1 = Latin1Of(group.sources);
        const std::string expected(latin1.size(),
                                   static_cast<char>(SeptetOfCharacter(group.target)));
        SCOPED_TRACE(group.sources);
        EXPECT_EQ(HexBytes(Utf8ToGsm(group.sources)), HexBytes(expected));
        EXPECT_TRUE(RequiresUnicode(group.sources));
    }
}

TEST(GsmAlphabet, CharactersWithoutSeptetBecomeOneHyphen) {
    // Source: the gateway's rule that whatever has neither a septet nor a look-alike is "-";
    // characters above U+00FF other than the Greek capitals and the euro sign included.
    struct Case {
        std::string utf8;
        std::string septets;
    };
    // clang-format off
    const Case cases[] = {
        {"¨¬\xC2\xAD¯±¶¸¼½¾Þ÷þ", std::string(13, '-')},
        {"\x01\t\x0C\x1B\x7F", "-----"},
        {std::string("a\0b", 3), "a-b"},
        {"中文", "--"},
        {"α", "-"},                              // small Greek letters are not in the alphabet
        {"Α", "-"},                              // nor the capital Alpha (folding handles it)
        {"\xE2\x80\x99", "-"},                   // U+2019: only its 8-bit form has a look-alike
        {"a\xF0\x9F\x98\x80" "b", "a-b"},        // U+1F600: one character, one "-"
        {"\xED\xA0\xBD\xED\xB8\x80", "-"},        // the same emoji as two surrogate halves
        {"\xED\xA0\xBD", "-"},                   // a lone surrogate half
        {"\xE2\x82", "-"},                       // a cut sequence
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.utf8));
        EXPECT_EQ(HexBytes(Utf8ToGsm(c.utf8)), HexBytes(c.septets));
        EXPECT_EQ(GsmSeptetCount(c.utf8), c.septets.size());
        EXPECT_TRUE(RequiresUnicode(c.utf8));
    }
}

TEST(GsmAlphabet, StrayBytesInUtf8ReadAsTheirEightBitCharacter) {
    // A byte 0x80..0xBF outside a sequence is the character of that number, and every
    // character up to U+00FF goes through the 8-bit table: 0x80 is the euro sign there,
    // 0x92 a closing quote, 0xA9 the copyright sign.
    struct Case {
        std::string utf8;
        std::string septets;
    };
    const Case cases[] = {
        {"5\x80", "5\x1B\x65"},
        {"it\x92s", "it's"},
        {"\xA9", "c"},
        {"\xBF", "\x60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.utf8));
        EXPECT_EQ(HexBytes(Utf8ToGsm(c.utf8)), HexBytes(c.septets));
    }
}

TEST(GsmAlphabet, LimitStopsConversionButNeverHalvesAnExtension) {
    // The limit rule: conversion stops once the count reaches the maximum; an extension
    // character taken at the last position ends one septet beyond it. The same text is given
    // as UTF-8 and as Windows-1252 (0x80 is the euro sign there).
    struct Case {
        std::string utf8;
        std::string latin1;
        size_t maxSeptets;
        std::string septets;
    };
    // clang-format off
    const Case cases[] = {
        {"abcd", "abcd", 2, "ab"},
        {"abc€d", "abc\x80" "d", 3, "abc"},
        {"abc€d", "abc\x80" "d", 4, "abc\x1B\x65"},
        {"abc€d", "abc\x80" "d", 5, "abc\x1B\x65"},
        {"abc€d", "abc\x80" "d", 6, "abc\x1B\x65" "d"},
        {"ÄÖ[", "\xC4\xD6[", 3, "\x5B\x5C\x1B\x3C"},
        {"abcd", "abcd", 0, "abcd"},
        {"abcd", "abcd", 100, "abcd"},
        {"", "", 3, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8 + " / " + std::to_string(c.maxSeptets));
        EXPECT_EQ(HexBytes(Utf8ToGsm(c.utf8, c.maxSeptets)), HexBytes(c.septets));
        EXPECT_EQ(HexBytes(Latin1ToGsm(c.latin1, c.maxSeptets)), HexBytes(c.septets));
    }
    EXPECT_EQ(HexBytes(Utf8ToGsm("ΔΦ[]", 3)), HexBytes("\x10\x12\x1B\x3C"));
}

TEST(GsmAlphabet, MixedTextBothWays) {
    // Septet values from the default alphabet table above.
    struct Case {
        std::string utf8;
        std::string septets;
    };
    // clang-format off
    const Case cases[] = {
        {"Hello [world] €5",
         "Hello \x1B\x3Cworld\x1B\x3E \x1B\x65" "5"},
        {"@£$¥ èé", std::string("\x00\x01\x02\x03\x20\x04\x05", 7)},
        {"ΣΩ = Λ·Π", "\x18\x15 = \x14.\x16"},
        {"Grüße aus Köln\r\n", "Gr\x7E\x1E" "e aus K\x7Cln\r\n"},
        {"¿Qué? ¡Sí!", "\x60Qu\x05? \x40S" "i!"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(HexBytes(Utf8ToGsm(c.utf8)), HexBytes(c.septets));
    }
    // The first, second and fourth come back unchanged; the others lost a look-alike on the way.
    EXPECT_EQ(GsmToUtf8(cases[0].septets), cases[0].utf8);
    EXPECT_EQ(GsmToUtf8(cases[1].septets), cases[1].utf8);
    EXPECT_EQ(GsmToUtf8(cases[2].septets), "ΣΩ = Λ.Π");
    EXPECT_EQ(GsmToUtf8(cases[3].septets), cases[3].utf8);
    EXPECT_EQ(GsmToUtf8(cases[4].septets), "¿Qué? ¡Si!");
}

}  // namespace
}  // namespace msgrelay::textcodec
