// Which texts may go in the 7-bit alphabet: the septet count, the trip to septets and back, and
// the folding of Greek capitals that look like Latin ones.
#include <gtest/gtest.h>

#include <string>

#include "textcodec/text_codec.h"
#include "textcodec_test_support.h"

namespace msgrelay::textcodec {
namespace {

using testing::HexBytes;
using testing::Utf8Of;

std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(GsmSeptetCount, ExtensionCharactersCountTwo) {
    // Counts from the default alphabet: one septet per character, two for "[", "]", "€" and
    // the other extension characters, one "-" for a character the alphabet lacks.
    struct Case {
        std::string utf8;
        size_t septets;
    };
    const Case cases[] = {
        {"Hello [world] €5", 19},
        {"", 0},
        {"hellohello", 10},
        {"{}\\^~|", 12},
        {"ΔΦΓΛΩΠΨΣΘΞ", 10},
        {"\xF0\x9F\x98\x80", 1},
        {std::string(160, 'a'), 160},
        {Repeat("€", 80), 160},
        {Repeat("€", 81), 162},
        // The count stops at 16383; an extension character at the last position ends at 16384.
        {std::string(20000, 'a'), 16383},
        {std::string(16382, 'a') + "€€", 16384},
        {std::string(16383, 'a') + "€", 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8.substr(0, 40));
        EXPECT_EQ(GsmSeptetCount(c.utf8), c.septets);
        if (c.utf8.size() < 16000) {
            EXPECT_EQ(GsmSeptetCount(c.utf8), Utf8ToGsm(c.utf8).size());
        }
    }
}

struct NeedCase {
    std::string utf8;
    bool requiresUnicode;
    std::string roundTrip;
};

// Round trips worked out from the tables: a character that maps exactly comes back, a
// look-alike comes back as its target, anything else as "-".
const NeedCase kNeedCases[] = {
    {"Hello [world] €5", false, "Hello [world] €5"},
    {"façade", true, "faÇade"},
    {"", false, ""},
    {"ΔΦΓΛΩΠΨΣΘΞ", false, "ΔΦΓΛΩΠΨΣΘΞ"},
    {"{}\\^~|[]€", false, "{}\\^~|[]€"},
    {"Grüße\r\n@£$¥§¿¡", false, "Grüße\r\n@£$¥§¿¡"},
    {"á", true, "a"},
    {"`quoted`", true, "'quoted'"},
    {"tab\there", true, "tab-here"},
    {std::string("a\0b", 3), true, "a-b"},
    {"\x80", true, "€"},      // stray byte: U+0080, sent as the euro sign
    {"\xC1\x81", true, "A"},  // overlong "A"
    {"\xC3\xA9", false, "é"},
    {"\xC3\x29", true, "é"},  // "é" with a broken continuation byte
    {"smile \xF0\x9F\x98\x80", true, "smile -"},
    {"\xED\xA0\xBD\xED\xB8\x80", true, "-"},
    {"Αθήνα", true, "-----"},
    {"\xE2\x82", true, "-"},
    {"ok\xE2\x82\xAC", false, "ok€"},
    {"-", false, "-"},
};

TEST(RequiresUnicode, TripToSeptetsAndBack) {
    for (const NeedCase& c : kNeedCases) {
        SCOPED_TRACE(HexBytes(c.utf8));
        std::string roundTrip = "stale";
        EXPECT_EQ(RequiresUnicode(c.utf8, &roundTrip), c.requiresUnicode);
        EXPECT_EQ(roundTrip, c.roundTrip);
        EXPECT_EQ(RequiresUnicode(c.utf8), c.requiresUnicode);
    }
}

TEST(RequiresUnicode, TextLongerThanTheTripLimitNeedsUnicode) {
    // The trip converts at most 16384 septets; whatever is cut off does not come back.
    struct Case {
        std::string utf8;
        bool requiresUnicode;
    };
    const Case cases[] = {
        {std::string(16384, 'a'), false},       {std::string(16385, 'a'), true},
        {std::string(16383, 'a') + "€", false}, {std::string(16384, 'a') + "€", true},
        {std::string(16383, 'a') + "é", false}, {std::string(16384, 'a') + "é", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8.size());
        std::string roundTrip;
        EXPECT_EQ(RequiresUnicode(c.utf8, &roundTrip), c.requiresUnicode);
        EXPECT_EQ(RequiresUnicode(c.utf8), c.requiresUnicode);
    }
}

// RequiresUnicode answers without building the round trip when the caller does not want it;
// both ways must agree on any input. These loops cover every one- and two-byte input, every
// character of the Basic Multilingual Plane, and the longer sequences.
void ExpectBothWaysAgree(const std::string& utf8) {
    std::string roundTrip;
    const bool full = RequiresUnicode(utf8, &roundTrip);
    const bool quick = RequiresUnicode(utf8);
    if (full != quick) {
        ADD_FAILURE() << "disagree on " << HexBytes(utf8) << ": with the trip " << full
                      << ", without " << quick;
    }
}

TEST(RequiresUnicode, QuickAnswerAgreesOnEveryShortInput) {
    for (unsigned first = 0; first < 256; ++first) {
        ExpectBothWaysAgree(std::string(1, static_cast<char>(first)));
        for (unsigned second = 0; second < 256; ++second) {
            ExpectBothWaysAgree(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
    for (char32_t c = 1; c < 0x10000; ++c) {
        ExpectBothWaysAgree(Utf8Of(c));
        ExpectBothWaysAgree("x" + Utf8Of(c) + "[");
    }
    const std::string longer[] = {
        "\xF0\x9F\x98\x80",         "\xF8\x80\x80\x81\x81", "\xFC\x80\x80\x80\x83\xBF",
        "\xFC\x80\x80\x80\x80\xA0", "\xE0\x8E\x93",         "\xE2\x82\xAC\xE2\x82",
        "\xED\xA0\xBD\xED\xB8\x80", "\xF4\x90\x80\x80",     "\xE0\x82\xAC",
    };
    for (const std::string& text : longer) {
        ExpectBothWaysAgree(text);
    }
}

TEST(FoldGreekLookalikes, CapitalsThatLookLatinBecomeLatin) {
    struct Case {
        std::string utf8;
        std::string folded;
    };
    const Case cases[] = {
        // Alpha, Beta, Gamma: Gamma has no Latin twin but is in the alphabet itself.
        {"ΑΒΓ", "ABΓ"},
        {"ΑΒΕΖΗΙΚΜΝΟΡΤΥΧ", "ABEZHIKMNOPTYX"},
        {"ΑΘΗΝΑ", "AΘHNA"},
        {"αβγ", "αβγ"},  // small letters are no look-alikes
        {"ΛΔΦ", "ΛΔΦ"},
        {"plain", "plain"},
        {"", ""},
        {"\xE0\x8E\x91", "A"},  // Alpha in an overlong form
        // Text without a look-alike is left byte for byte, odd bytes and all ...
        {"\xA9 \xE2\x82", "\xA9 \xE2\x82"},
        // ... with one, the whole text is rewritten as clean UTF-8.
        {"Α\xA9 \xE2\x82", "A\xC2\xA9 -"},
        {"Α\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string text = c.utf8;
        FoldGreekLookalikes(text);
        EXPECT_EQ(HexBytes(text), HexBytes(c.folded));
    }
}

TEST(FoldGreekLookalikes, FoldedGreekGoesInTheAlphabet) {
    std::string text = "ΑΒΓ";
    EXPECT_TRUE(RequiresUnicode(text));
    FoldGreekLookalikes(text);
    EXPECT_FALSE(RequiresUnicode(text));
    EXPECT_EQ(HexBytes(Utf8ToGsm(text)), HexBytes("AB\x13"));
    EXPECT_EQ(GsmSeptetCount(text), 3u);
}

}  // namespace
}  // namespace msgrelay::textcodec
