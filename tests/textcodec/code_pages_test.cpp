// Code pages by Windows number, and the IANA names of character sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "textcodec/text_codec.h"
#include "textcodec_test_support.h"

namespace msgrelay::textcodec {
namespace {

using testing::HexBytes;

TEST(CharsetName, IanaNamesByMibEnum) {
    // Names and numbers from the IANA character-set registry.
    struct Case {
        int mibEnum;
        const char* name;
    };
    const Case cases[] = {
        {3, "us-ascii"},
        {4, "iso-8859-1"},
        {5, "iso-8859-2"},
        {6, "iso-8859-3"},
        {7, "iso-8859-4"},
        {8, "iso-8859-5"},
        {9, "iso-8859-6"},
        {10, "iso-8859-7"},
        {11, "iso-8859-8"},
        {12, "iso-8859-9"},
        {17, "shift_JIS"},
        {106, "utf-8"},
        {1000, "iso-10646-ucs-2"},
        {2025, "gb2312"},
        {2026, "big5"},
        {13, "unknown"},
        {0, "unknown"},
        {-1, "unknown"},
        {2, "unknown"},
        {18, "unknown"},
        {1001, "unknown"},
        {2027, "unknown"},
        {1015, "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CharsetName(c.mibEnum), c.name) << c.mibEnum;
    }
}

struct CodePageCase {
    int codePage;
    std::string utf8;
    std::string bytes;
};

// Byte values from the code pages' published charts (Windows-125x, Shift_JIS / JIS X 0208,
// GB2312, Big5, KS X 1001).
// clang-format off
const CodePageCase kBothWays[] = {
    {1252, "€", "\x80"},
    {1252, "Grüße, 5€ — “ok”", "Gr\xFC\xDF" "e, 5\x80 \x97 \x93ok\x94"},
    {1250, "Łódź", "\xA3\xF3" "d\x9F"},
    {1251, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
    {1253, "Αθήνα", "\xC1\xE8\xDE\xED\xE1"},
    {1256, "ب", "\xC8"},
    {28591, "é", "\xE9"},
    {28595, "Д", "\xB4"},
    {932, "日本", "\x93\xFA\x96\x7B"},
    {936, "中文", "\xD6\xD0\xCE\xC4"},
    {950, "中文", "\xA4\xA4\xA4\xE5"},
    {949, "한", "\xC7\xD1"},
    {437, "é", "\x82"},
    {850, "Ø", "\x9D"},
    {65001, "héllo \xF0\x9F\x98\x80", "héllo \xF0\x9F\x98\x80"},
    {1252, "plain ascii", "plain ascii"},
};
// clang-format on

TEST(CodePages, KnownCharactersBothWays) {
    for (const CodePageCase& c : kBothWays) {
        SCOPED_TRACE(::testing::Message() << c.codePage << " " << c.utf8);
        const std::optional<std::string> encoded = Utf8ToCodePage(c.utf8, c.codePage);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(HexBytes(*encoded), HexBytes(c.bytes));
        const std::optional<std::string> decoded = CodePageToUtf8(c.bytes, c.codePage);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.utf8);
    }
}

TEST(CodePages, MissingCharactersBecomeQuestionMarks) {
    // One "?" per character, an emoji (a surrogate pair) included; the rest converts.
    // clang-format off
    const CodePageCase cases[] = {
        {1252, "a中b", "a?b"},
        {1252, "a\xF0\x9F\x98\x80" "b", "a?b"},
        {1252, "\xED\xA0\xBD", "?"},                 // a lone surrogate half
        {1252, "٠١٢", "???"},                         // the digit rule is for 1256 only
        {1251, "Привет, мир! ©", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xA9"},
        {1251, "Grüße", "Gr??e"},
        {932, "日本€", "\x93\xFA\x96\x7B?"},
        {28591, "€5", "?5"},
    };
    // clang-format on
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codePage << " " << c.utf8);
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes);
    }
}

TEST(CodePages, ArabicIndicDigitsBecomeDigitsIn1256) {
    EXPECT_EQ(Utf8ToCodePage("٠١٢٣٤٥٦٧٨٩", 1256), "0123456789");
    EXPECT_EQ(Utf8ToCodePage("رقم ٤٢", 1256), "\xD1\xDE\xE3 42");
}

TEST(CodePages, BytesTheCodePageLacksBecomeQuestionMarks) {
    // clang-format off
    const CodePageCase cases[] = {
        {1252, "a?b", "a\x81" "b"},        // 0x81 is unassigned in Windows-1252
        {1253, "?", "\xAA"},               // and 0xAA in Windows-1253
        {932, "a?", "a\x93"},              // a Shift_JIS lead byte cut off at the end
        {65001, "a?b", "a\xFF" "b"},
    };
    // clang-format on
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codePage << " " << HexBytes(c.bytes));
        EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.utf8);
    }
}

TEST(CodePages, UnknownCodePages) {
    for (const int codePage : {0, -1, 1234, 1249, 1259, 28590, 28600, 65000, 20127}) {
        EXPECT_EQ(Utf8ToCodePage("abc", codePage), std::nullopt) << codePage;
        EXPECT_EQ(CodePageToUtf8("abc", codePage), std::nullopt) << codePage;
    }
}

TEST(CodePages, EveryCodePageOfTheTableKeepsAscii) {
    // Plain ASCII is copied without iconv; this holds only because each of these code pages
    // writes 0x01..0x7F as ASCII. A zero byte sends the text through iconv (the UTF-8 reader
    // turns it into "-" on the way out; on the way in it stays).
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) {
        ascii += static_cast<char>(c);
    }
    const int codePages[] = {1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,
                             874,   932,   936,   949,   950,   437,   850,   28591, 28592,
                             28593, 28594, 28595, 28596, 28597, 28598, 28599, 65001};
    for (const int codePage : codePages) {
        SCOPED_TRACE(codePage);
        EXPECT_EQ(Utf8ToCodePage(ascii + std::string(1, '\0'), codePage), ascii + "-");
        EXPECT_EQ(CodePageToUtf8(ascii + std::string(1, '\0'), codePage),
                  ascii + std::string(1, '\0'));
        EXPECT_EQ(Utf8ToCodePage(ascii, codePage), ascii);
        EXPECT_EQ(CodePageToUtf8(ascii, codePage), ascii);
    }
}

TEST(CodePages, LongTextGrowsTheOutput) {
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "日本";
        expected += "\x93\xFA\x96\x7B";
    }
    EXPECT_EQ(Utf8ToCodePage(utf8, 932), expected);
    EXPECT_EQ(CodePageToUtf8(expected, 932), utf8);
}

}  // namespace
}  // namespace msgrelay::textcodec
