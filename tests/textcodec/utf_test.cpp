// UTF-8 <-> UTF-16 units: surrogate pairs for characters above U+FFFF, and the gateway's way
// of reading text that is not clean UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <bit>
#include <string>

#include "textcodec/text_codec.h"
#include "textcodec_test_support.h"

namespace msgrelay::textcodec {
namespace {

using testing::HexBytes;
using testing::HexUnits;

struct Utf8Case {
    std::string utf8;
    std::u16string units;
};

TEST(Utf8ToUcs2, WellFormedText) {
    // Expected units: the Unicode code points, and for U+10000 and above the UTF-16 pair
    // (RFC 2781 section 2.1).
    const Utf8Case cases[] = {
        {"", u""},
        {"A", u"A"},
        {"\xC3\xA9", {0x00E9}},      // é
        {"\xDF\xBF", {0x07FF}},      // last two-byte character
        {"\xE0\xA0\x80", {0x0800}},  // first three-byte character
        {"\xE2\x82\xAC", {0x20AC}},  // €
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // U+1F600
        {"\xF0\x9D\x84\x9E", {0xD834, 0xDD1E}},  // U+1D11E
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},  // U+10000
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF
        {"ok \xF0\x9F\x91\x8D!", {u'o', u'k', u' ', 0xD83D, 0xDC4D, u'!'}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.utf8));
        EXPECT_EQ(HexUnits(Utf8ToUcs2(c.utf8)), HexUnits(c.units));
    }
}

TEST(Utf8ToUcs2, TextThatIsNotCleanUtf8) {
    // The gateway's reading rules: the lead byte alone sets the length (up to 6 bytes) and the
    // low six bits of the following bytes are taken unchecked; 0x00..0xBF outside a sequence
    // is the character of that number; a cut sequence, a character 0 and a value beyond
    // U+10FFFF read "-"; two surrogate halves in a row read as one character.
    // clang-format off
    const Utf8Case cases[] = {
        {"\x80", {0x0080}},
        {"a\xA9" "b", {u'a', 0x00A9, u'b'}},
        {"\xBF\xBF", {0x00BF, 0x00BF}},
        {"\xC3", u"-"},
        {"x\xE2\x82", u"x-"},
        {"a\xF0\x9F\x98", u"a-"},
        {"\xFC\x80\x80\x80\x80", u"-"},
        {std::string("\0", 1), u"-"},
        {std::string("a\0b", 3), u"a-b"},
        {"\xC0\x80", u"-"},                          // zero in two bytes
        {"\xC1\x81", u"A"},                          // overlong "A"
        {"\xC3\x28", {0x00E8}},                      // "(" taken as a continuation byte
        {"\xF8\x80\x80\x81\x81Z", u"AZ"},            // five-byte lead
        {"\xFC\x80\x80\x80\x83\xBF", {0x00FF}},      // six-byte lead
        {"\xF4\x90\x80\x80", u"-"},                  // U+110000
        {"\xF7\xBF\xBF\xBF", u"-"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", u"-"},
        {"\xED\xA0\x80", {0xD800}},                  // a lone high half passes as a unit
        {"\xED\xB8\x80", {0xDE00}},
        {"\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}},
        {"\xED\xA0\xBD" "A", {0xD83D, u'A'}},
        {"\xED\xA0\xBD\xED\xA0\xBD", {0xD83D, 0xD83D}},
    };
    // clang-format on
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.utf8));
        EXPECT_EQ(HexUnits(Utf8ToUcs2(c.utf8)), HexUnits(c.units));
    }
}

TEST(Utf8ToUcs2, LimitNeverSplitsAPair) {
    struct Case {
        std::string utf8;
        size_t maxUnits;
        std::u16string units;
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600 = D83D DE00
    const Case cases[] = {
        {"a" + smile, 1, u"a"},
        {"a" + smile, 2, u"a"},
        {"a" + smile, 3, {u'a', 0xD83D, 0xDE00}},
        {smile + "a", 1, u""},
        {smile + "a", 2, {0xD83D, 0xDE00}},
        {smile + smile, 3, {0xD83D, 0xDE00}},
        {"abc", 2, u"ab"},
        {"abc", 0, u"abc"},
        {"\xC3\xA9\xC3\xA9", 1, {0x00E9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexBytes(c.utf8) + " / " + std::to_string(c.maxUnits));
        EXPECT_EQ(HexUnits(Utf8ToUcs2(c.utf8, c.maxUnits)), HexUnits(c.units));
    }
}

TEST(Ucs2ToUtf8, UnitsToText) {
    // Expected bytes: RFC 3629 section 3; a lone surrogate half is written in its three-byte
    // form so that nothing is lost.
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    // clang-format off
    const Case cases[] = {
        {u"", ""},
        {u"Hi", "Hi"},
        {{0x00E9}, "\xC3\xA9"},
        {{0x07FF}, "\xDF\xBF"},
        {{0x0800}, "\xE0\xA0\x80"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xD83D}, "\xED\xA0\xBD"},
        {{0xDE00}, "\xED\xB8\x80"},
        {{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
        {{0xD83D, u'A'}, "\xED\xA0\xBD" "A"},
        {{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {{u'a', 0x0000, u'b'}, std::string("a\0b", 3)},  // counted text: a unit 0 is kept
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(HexUnits(c.units));
        EXPECT_EQ(HexBytes(Ucs2ToUtf8(c.units)), HexBytes(c.utf8));
    }
}

// Every Unicode scalar value once, as UTF-16.
std::u16string AllScalarValues() {
    std::u16string units;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

TEST(Ucs2ToUtf8, EveryCharacterAgreesWithIconvAndComesBack) {
    // glibc's iconv is the independent reference for the UTF-16 -> UTF-8 step.
    const std::u16string units = AllScalarValues();
    const std::string utf8 = Ucs2ToUtf8(units);

    iconv_t cd =
        iconv_open("UTF-8", std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string reference(units.size() * 3, '\0');
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
    size_t inLeft = units.size() * 2;
    char* out = reference.data();
    size_t outLeft = reference.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    reference.resize(reference.size() - outLeft);

    EXPECT_TRUE(utf8 == reference);
    EXPECT_TRUE(Utf8ToUcs2(utf8) == units);
}

}  // namespace
}  // namespace msgrelay::textcodec
