// Splitting long messages: segment sizes for every kind and layout, characters that must not
// be cut, the header forms, the packed data with its fill bits, the data coding, and the fit of
// every segment in the octets of one SMS.
#include "routing/long_message_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "routing/reference_numbers.h"
#include "textcodec/text_codec.h"

namespace msgrelay {
namespace {

constexpr size_t kSmsOctets = 140;  // the user data of one SMS, header included

std::string Repeat(std::string_view piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::vector<size_t> Lengths(const LongMessageSplit& split) {
    std::vector<size_t> lengths;
    for (const SegmentBody& body : split.segments) {
        lengths.push_back(body.units);
    }
    return lengths;
}

std::string HexToBytes(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::u16string HexToUnits(std::string_view hex) {
    std::u16string units;
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
        units += static_cast<char16_t>(std::stoi(std::string(hex.substr(i, 4)), nullptr, 16));
    }
    return units;
}

// The octets of the concatenation header of a layout: "050003rrttss" or "060804rrrrttss".
unsigned ConcatUdhOctets(const SegmentLayout& layout) {
    return layout.concatRef16Bit ? 7 : 6;
}

// The septets a GSM text segment carries, read back from its Data with the header's fill bits
// (and without the leading carriage return of AltLongText).
std::string SegmentSeptets(const SegmentBody& body, const SegmentLayout& layout) {
    auto septets = textcodec::UnpackSeptetsHex(body.data, ConcatUdhOctets(layout));
    EXPECT_TRUE(septets.has_value());
    std::string text = septets.value_or("");
    if (layout.altLongText) {
        EXPECT_FALSE(text.empty());
        if (!text.empty()) {
            EXPECT_EQ(text[0], '\r');
            text.erase(0, 1);
        }
    }
    return text;
}

SegmentLayout Layout(bool ref16 = false, bool alt = false, unsigned maxText = 160,
                     unsigned maxBinary = 140) {
    SegmentLayout layout;
    layout.concatRef16Bit = ref16;
    layout.altLongText = alt;
    layout.maxText = maxText;
    layout.maxBinary = maxBinary;
    return layout;
}

struct SizeCase {
    const char* name;
    LongMessageKind kind;
    std::string content;
    SegmentLayout layout;
    std::vector<size_t> expected;  // one entry: an unsegmented message
};

// Expected sizes: the segment-size table of the long-message rules (unsegmented up to M = 160
// septets / 70 UCS-2 units / 140 octets; per segment M + 1 - 8 = 153 and M - 8 = 152 septets,
// M / 2 + 1 - 4 = 67 and M / 2 - 4 = 66 units), and for the cases marked "mended" the rule that
// a character is never cut and that UDH + data never exceed 140 octets.
std::vector<SizeCase> SizeCases() {
    const auto gsm = LongMessageKind::kGsmText;
    const auto ucs2 = LongMessageKind::kUnicode;
    const auto binary = LongMessageKind::kBinary;
    const std::string a = "a";
    const std::string zhe = "\xD0\xB6";  // U+0436, outside the GSM alphabet: one UCS-2 unit
    const std::string euro = "\xE2\x82\xAC";
    return {
        {"gsm160", gsm, Repeat(a, 160), Layout(), {160}},
        {"gsm161", gsm, Repeat(a, 161), Layout(), {153, 8}},
        {"gsm161Ref16", gsm, Repeat(a, 161), Layout(true), {152, 9}},
        {"gsm306", gsm, Repeat(a, 306), Layout(), {153, 153}},
        {"gsm307", gsm, Repeat(a, 307), Layout(), {153, 153, 1}},
        {"gsm1", gsm, "a", Layout(), {1}},
        {"empty", gsm, "", Layout(), {0}},
        // A maximum below 40 means the default 160.
        {"max30Is160", gsm, Repeat(a, 161), Layout(false, false, 30), {153, 8}},
        {"max30Single", gsm, Repeat(a, 160), Layout(false, false, 30), {160}},
        // The formulas hold for every maximum: 200 + 1 - 8 = 193.
        {"max200", gsm, Repeat(a, 201), Layout(false, false, 200), {193, 8}},
        // 80 euro signs are 160 septets: one message. 81 are 162: the 153rd septet would be the
        // escape of the 77th euro sign, so the first segment ends after 76 of them (mended).
        {"euro80", gsm, Repeat(euro, 80), Layout(), {160}},
        {"euro81", gsm, Repeat(euro, 81), Layout(), {152, 10}},
        // AltLongText: M - 8 = 152 with the 8-bit reference; with the 16-bit reference the header
        // is one octet longer and has no fill bit, so one septet less: 151 (mended).
        {"alt161", gsm, Repeat(a, 161), Layout(false, true), {152, 9}},
        {"alt161Ref16", gsm, Repeat(a, 161), Layout(true, true), {151, 10}},
        {"ucs70", ucs2, Repeat(zhe, 70), Layout(), {70}},
        {"ucs71", ucs2, Repeat(zhe, 71), Layout(), {67, 4}},
        {"ucs71Ref16", ucs2, Repeat(zhe, 71), Layout(true), {66, 5}},
        {"ucs135", ucs2, Repeat(zhe, 135), Layout(), {67, 67, 1}},
        // AltLongText is a text layout only.
        {"ucs71Alt", ucs2, Repeat(zhe, 71), Layout(false, true), {67, 4}},
        // Binary: 140 octets fit; segments carry 140 - 6 = 134 or 140 - 7 = 133.
        {"bin140", binary, std::string(140, '\x5A'), Layout(), {140}},
        {"bin141", binary, std::string(141, '\x5A'), Layout(), {134, 7}},
        {"bin141Ref16", binary, std::string(141, '\x5A'), Layout(true), {133, 8}},
    };
}

TEST(LongMessageSplitTest, SegmentSizesFollowTheTable) {
    for (const SizeCase& c : SizeCases()) {
        SCOPED_TRACE(c.name);
        const LongMessageSplit split = SplitLongMessage(c.content, c.kind, 0, "", c.layout);
        ASSERT_TRUE(split.valid);
        EXPECT_EQ(split.segmented, c.expected.size() > 1);
        EXPECT_FALSE(split.truncated);
        EXPECT_EQ(Lengths(split), c.expected);
    }
}

TEST(LongMessageSplitTest, SegmentsJoinBackToTheMessage) {
    for (const SizeCase& c : SizeCases()) {
        SCOPED_TRACE(c.name);
        const LongMessageSplit split = SplitLongMessage(c.content, c.kind, 0, "", c.layout);
        ASSERT_TRUE(split.valid);
        if (!split.segmented) {
            continue;
        }
        std::string joined;
        std::u16string joinedUnits;
        for (const SegmentBody& body : split.segments) {
            switch (c.kind) {
                case LongMessageKind::kGsmText:
                case LongMessageKind::kSeptets: {
                    const std::string septets = SegmentSeptets(body, c.layout);
                    EXPECT_EQ(septets.size(), body.units);
                    joined += septets;
                    break;
                }
                case LongMessageKind::kUnicode:
                    EXPECT_EQ(body.data.size(), body.units * 4);
                    joinedUnits += HexToUnits(body.data);
                    break;
                case LongMessageKind::kBinary:
                    EXPECT_EQ(body.data.size(), body.units * 2);
                    joined += HexToBytes(body.data);
                    break;
            }
        }
        if (c.kind == LongMessageKind::kGsmText) {
            EXPECT_EQ(textcodec::GsmToUtf8(joined), c.content);
        } else if (c.kind == LongMessageKind::kUnicode) {
            EXPECT_EQ(textcodec::Ucs2ToUtf8(joinedUnits), c.content);
        } else {
            EXPECT_EQ(joined, c.content);
        }
    }
}

TEST(LongMessageSplitTest, ExtensionCharacterAtTheBoundaryMovesWhole) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        size_t lead;  // plain characters in front of the euro sign
        bool ref16;
        std::vector<size_t> expected;
    };
    // The euro sign is the two septets 1B 65. With 153 septets per segment, an escape at
    // position 152 (0-based) would end the segment; the segment ends one septet early instead.
    const Case cases[] = {
        {151, false, {153, 10}},  // escape at 151, code at 152: both fit
        {152, false, {152, 12}},  // escape at 152: moves on
        {153, false, {153, 12}},  // starts the second segment
        {151, true, {151, 12}},   // 152 per segment: escape at 151 moves on
        {150, true, {152, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        const std::string text = std::string(c.lead, 'a') + euro + std::string(10, 'b');
        const SegmentLayout layout = Layout(c.ref16);
        const LongMessageSplit split =
            SplitLongMessage(text, LongMessageKind::kGsmText, 0, "", layout);
        ASSERT_TRUE(split.segmented);
        EXPECT_EQ(Lengths(split), c.expected);
        // No segment ends on an escape, and each segment decodes on its own.
        std::string joined;
        for (const SegmentBody& body : split.segments) {
            const std::string septets = SegmentSeptets(body, layout);
            ASSERT_FALSE(septets.empty());
            EXPECT_NE(septets.back(), '\x1B');
            joined += textcodec::GsmToUtf8(septets);
        }
        EXPECT_EQ(joined, text);
    }
}

TEST(LongMessageSplitTest, SurrogatePairAtTheBoundaryMovesWholeAndRoundTrips) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: UTF-16 D83D DE00
    struct Case {
        size_t lead;
        bool ref16;
        std::vector<size_t> expected;
    };
    // 67 units per segment (66 with the 16-bit reference); a high surrogate in the last place
    // moves into the next segment.
    const Case cases[] = {
        {65, false, {67, 10}},                        // the pair takes units 65 and 66
        {66, false, {66, 12}},                        // high surrogate at 66: moves on
        {67, false, {67, 12}}, {65, true, {65, 12}},  // high surrogate at 65 of 66
        {64, true, {66, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        const std::string text = std::string(c.lead, 'x') + emoji + std::string(10, 'y');
        const LongMessageSplit split =
            SplitLongMessage(text, LongMessageKind::kUnicode, 0, "", Layout(c.ref16));
        ASSERT_TRUE(split.segmented);
        EXPECT_EQ(Lengths(split), c.expected);
        std::string joined;
        for (const SegmentBody& body : split.segments) {
            const std::u16string units = HexToUnits(body.data);
            ASSERT_FALSE(units.empty());
            EXPECT_FALSE(units.back() >= 0xD800 && units.back() <= 0xDBFF);
            EXPECT_FALSE(units.front() >= 0xDC00 && units.front() <= 0xDFFF);
            // Each segment is whole text on its own.
            joined += textcodec::Ucs2ToUtf8(units);
        }
        EXPECT_EQ(joined, text);
        std::string all;
        for (const SegmentBody& body : split.segments) {
            all += body.data;
        }
        EXPECT_NE(all.find("D83DDE00"), std::string::npos);
    }
}

TEST(LongMessageSplitTest, UnsegmentedUnicodeWithSendAsIsIsCutAtHalfTheMaximum) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    SegmentLayout layout;
    layout.sendLongMessagesAsIs = true;
    struct Case {
        std::string text;
        size_t units;
    };
    const Case cases[] = {
        {std::string(100, 'x'), 70},
        {std::string(69, 'x') + emoji, 69},  // the pair would end at unit 71: left out whole
        {std::string(68, 'x') + emoji, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const LongMessageSplit split =
            SplitLongMessage(c.text, LongMessageKind::kUnicode, 0, "", layout);
        ASSERT_TRUE(split.valid);
        EXPECT_FALSE(split.segmented);
        ASSERT_EQ(split.segments.size(), 1u);
        EXPECT_EQ(split.segments[0].units, c.units);
        EXPECT_EQ(split.segments[0].data, [&] {
            std::string hex;
            const std::u16string units = textcodec::Utf8ToUcs2(c.text);
            char buffer[8];
            for (size_t i = 0; i < c.units; ++i) {
                snprintf(buffer, sizeof buffer, "%04X", unsigned{units[i]});
                hex += buffer;
            }
            return hex;
        }());
        EXPECT_EQ(split.dcs, 0x08);
        EXPECT_TRUE(split.binary);
    }
}

TEST(LongMessageSplitTest, SendAsIsKeepsALongTextWhole) {
    SegmentLayout layout;
    layout.sendLongMessagesAsIs = true;
    const std::string text = std::string(500, 'a') + "\xE2\x82\xAC";
    const LongMessageSplit split = SplitLongMessage(text, LongMessageKind::kGsmText, 0, "", layout);
    ASSERT_TRUE(split.valid);
    EXPECT_FALSE(split.segmented);
    ASSERT_EQ(split.segments.size(), 1u);
    EXPECT_EQ(split.segments[0].data, text);
    EXPECT_EQ(split.segments[0].units, 502u);
    EXPECT_FALSE(split.binary);
}

TEST(LongMessageSplitTest, ConcatenationHeaderForms) {
    // The header bytes: UDHL, IEI 00 / 08, length 03 / 04, reference, total, sequence.
    EXPECT_EQ(ConcatenationUdh(false, 0x2A, 3, 1), "0500032A0301");
    EXPECT_EQ(ConcatenationUdh(false, 0x00, 255, 255), "05000300FFFF");
    EXPECT_EQ(ConcatenationUdh(true, 0x2A, 3, 2), "060804002A0302");
    EXPECT_EQ(ConcatenationUdh(true, 0xFF, 10, 10), "06080400FF0A0A");
    // A header of the message's own (port addressing 0B84 <- 23F0) follows under one length.
    EXPECT_EQ(ConcatenationUdh(false, 0x07, 2, 1, "05040B8423F0"),
              "0B0003070201"
              "05040B8423F0");
    EXPECT_EQ(ConcatenationUdh(true, 0x07, 2, 2, "05040B8423F0"), "0C08040007020205040B8423F0");
}

// The data of a segment that holds exactly "hellohello": its packing depends on the header's
// fill bits. Expected values: the packing vectors of the text rules (E8329BFD4697D9EC37 with no
// fill bit, D06536FB8D2EB3D96F with one), and for AltLongText the leading carriage return
// worked out by hand from the TS 23.038 bit layout (0x0D after one fill bit is the octet 1A;
// without a fill bit the return takes bits 0-6 of the first octet and the text follows it).
TEST(LongMessageSplitTest, TextSegmentDataIsPackedAfterTheHeader) {
    struct Case {
        const char* name;
        bool ref16;
        bool alt;
        size_t lead;  // characters of the first segment
        const char* udh;
        const char* data;
    };
    const Case cases[] = {
        {"ref8", false, false, 153, "0500032A0202", "D06536FB8D2EB3D96F"},
        {"ref16", true, false, 152, "060804002A0202", "E8329BFD4697D9EC37"},
        {"alt", false, true, 152, "0500032A0202", "1AE8329BFD4697D9EC37"},
        {"altRef16", true, true, 151, "060804002A0202", "0D7499CD7EA3CB6CF61B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(c.lead, 'a') + "hellohello";
        const SegmentLayout layout = Layout(c.ref16, c.alt);
        const LongMessageSplit split =
            SplitLongMessage(text, LongMessageKind::kGsmText, 0, "", layout);
        ASSERT_EQ(split.segments.size(), 2u);
        EXPECT_EQ(split.segments[0].units, c.lead);
        EXPECT_EQ(split.segments[1].data, c.data);
        EXPECT_EQ(ConcatenationUdh(c.ref16, 0x2A, 2, 2), c.udh);
        EXPECT_TRUE(split.binary);
    }
}

TEST(LongMessageSplitTest, AltLongTextStartsWithTheReturnOctet) {
    // 8-bit reference: one octet 1A, then the septets packed from bit 0 of the next octet, as
    // packing without a header gives them.
    const std::string text = std::string(200, 'q');
    const LongMessageSplit split =
        SplitLongMessage(text, LongMessageKind::kGsmText, 0, "", Layout(false, true));
    ASSERT_EQ(split.segments.size(), 2u);
    EXPECT_EQ(split.segments[0].data, "1A" + textcodec::PackSeptetsHex(std::string(152, 'q'), 0));
    EXPECT_EQ(split.segments[1].data, "1A" + textcodec::PackSeptetsHex(std::string(48, 'q'), 0));
}

TEST(LongMessageSplitTest, EverySegmentFitsOneSms) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string gsm;
    std::string ucs2;
    for (int i = 0; i < 300; ++i) {
        gsm += i % 7 == 0 ? euro : std::string(1, static_cast<char>('a' + i % 26));
        ucs2 += i % 6 == 0 ? emoji : std::string("\xD0\xB6");
    }
    struct Case {
        LongMessageKind kind;
        std::string content;
    };
    const Case cases[] = {
        {LongMessageKind::kGsmText, gsm},
        {LongMessageKind::kUnicode, ucs2},
        {LongMessageKind::kBinary, std::string(1000, '\x01')},
    };
    for (const Case& c : cases) {
        for (const bool ref16 : {false, true}) {
            for (const bool alt : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << static_cast<int>(c.kind) << " ref16=" << ref16 << " alt=" << alt);
                const SegmentLayout layout = Layout(ref16, alt);
                const LongMessageSplit split = SplitLongMessage(c.content, c.kind, 0, "", layout);
                ASSERT_TRUE(split.segmented);
                size_t fullest = 0;
                for (size_t i = 0; i < split.segments.size(); ++i) {
                    const std::string udh =
                        ConcatenationUdh(ref16, 1, split.segments.size(), i + 1);
                    const size_t octets = udh.size() / 2 + split.segments[i].data.size() / 2;
                    EXPECT_LE(octets, kSmsOctets) << "segment " << i + 1;
                    fullest = std::max(fullest, octets);
                }
                // The room is used: a full segment is within one septet of 140 octets.
                EXPECT_GE(fullest, kSmsOctets - 1);
            }
        }
    }
}

TEST(LongMessageSplitTest, DataCodingOfSegments) {
    struct Case {
        const char* name;
        LongMessageKind kind;
        uint8_t dcs;
        uint8_t longTextDcs;
        uint8_t expected;
    };
    // Text segments: the message's dcs, or LongTextDCS when it has none. UCS-2: 08, keeping the
    // class of a general-group dcs (0x10 class 0 -> 0x18). Binary: the message's dcs.
    const Case cases[] = {
        {"text", LongMessageKind::kGsmText, 0x00, 0x00, 0x00},
        {"textLongTextDcs", LongMessageKind::kGsmText, 0x00, 0xF0, 0xF0},
        {"textOwnDcs", LongMessageKind::kGsmText, 0x10, 0xF0, 0x10},
        {"ucs2", LongMessageKind::kUnicode, 0x00, 0xF0, 0x08},
        {"ucs2Class0", LongMessageKind::kUnicode, 0x10, 0x00, 0x18},
        {"ucs2Waiting", LongMessageKind::kUnicode, 0x90, 0x00, 0x08},
        {"binary", LongMessageKind::kBinary, 0xF5, 0xF0, 0xF5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentLayout layout;
        layout.longTextDcs = c.longTextDcs;
        const LongMessageSplit split =
            SplitLongMessage(std::string(400, 'a'), c.kind, c.dcs, "", layout);
        ASSERT_TRUE(split.segmented);
        EXPECT_EQ(split.dcs, c.expected);
        EXPECT_TRUE(split.binary);
    }
}

TEST(LongMessageSplitTest, OwnHeaderSharesTheRoom) {
    // Port addressing 0B84 <- 23F0 (six octets with its length octet); the combined header is
    // 0B 0003rrttss 05040B8423F0, twelve octets, leaving 128 of 140 for binary data.
    const std::string own = "0605040B8423F0";
    const LongMessageSplit split =
        SplitLongMessage(std::string(300, '\x7F'), LongMessageKind::kBinary, 0xF5, own, Layout());
    ASSERT_TRUE(split.valid);
    ASSERT_TRUE(split.segmented);
    EXPECT_EQ(Lengths(split), (std::vector<size_t>{128, 128, 44}));
    EXPECT_EQ(split.ownElementsHex, "05040B8423F0");

    // Unsegmented, the message keeps its header as it is: 140 - 7 = 133 octets fit beside it.
    const LongMessageSplit single =
        SplitLongMessage(std::string(133, '\x7F'), LongMessageKind::kBinary, 0xF5, own, Layout());
    ASSERT_TRUE(single.valid);
    EXPECT_FALSE(single.segmented);
    EXPECT_EQ(single.udh, own);
    EXPECT_TRUE(
        SplitLongMessage(std::string(134, '\x7F'), LongMessageKind::kBinary, 0xF5, own, Layout())
            .segmented);

    // Text after the same header: 12 octets take 14 septets (96 bits and 2 fill bits).
    const LongMessageSplit text =
        SplitLongMessage(std::string(300, 'a'), LongMessageKind::kGsmText, 0, own, Layout());
    ASSERT_TRUE(text.segmented);
    EXPECT_EQ(text.segments[0].units, 160u - 14u);
}

TEST(LongMessageSplitTest, MalformedOwnHeaderIsRefused) {
    for (const char* udh :
         {"0705040B8423F0", "0505040B8423F0", "0605040B8423F", "06ZZ040B8423F0"}) {
        SCOPED_TRACE(udh);
        EXPECT_FALSE(SplitLongMessage("abc", LongMessageKind::kGsmText, 0, udh, Layout()).valid);
    }
}

TEST(LongMessageSplitTest, SegmentsBeyondTheLimitAreDropped) {
    const LongMessageSplit split = SplitLongMessage(std::string(153 * 5 + 1, 'a'),
                                                    LongMessageKind::kGsmText, 0, "", Layout(), 5);
    ASSERT_TRUE(split.segmented);
    EXPECT_TRUE(split.truncated);
    EXPECT_EQ(Lengths(split), (std::vector<size_t>(5, 153)));

    const LongMessageSplit exact =
        SplitLongMessage(std::string(153 * 5, 'a'), LongMessageKind::kGsmText, 0, "", Layout(), 5);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.segments.size(), 5u);

    // Never more than 255: the total is one octet.
    const LongMessageSplit huge =
        SplitLongMessage(std::string(134 * 300, 'a'), LongMessageKind::kBinary, 0, "", Layout());
    EXPECT_TRUE(huge.truncated);
    EXPECT_EQ(huge.segments.size(), kMaxSegmentCount);
}

TEST(LongMessageSplitTest, SizesComeFromTheSettingsRecord) {
    GlobalSettings settings;
    settings.maxSmsSegmentLengthText = 30;
    settings.maxSmsSegmentLengthBinary = 10;
    settings.concatRef16Bit = true;
    const SegmentLayout layout = SegmentLayout::FromSettings(settings);
    EXPECT_EQ(UnsegmentedLimit(LongMessageKind::kGsmText, layout), 160u);
    EXPECT_EQ(SegmentCapacity(LongMessageKind::kGsmText, layout), 152u);
    EXPECT_EQ(UnsegmentedLimit(LongMessageKind::kUnicode, layout), 70u);
    EXPECT_EQ(SegmentCapacity(LongMessageKind::kUnicode, layout), 66u);
    EXPECT_EQ(SegmentCapacity(LongMessageKind::kBinary, layout), 133u);
}

TEST(ReferenceCounterTest, StartsAtTheClockAndCountsOnWrapping) {
    ReferenceCounter counter([] { return int64_t{0x65ABCDFE}; });
    EXPECT_EQ(counter.Next(), 0xFE);
    EXPECT_EQ(counter.Next(), 0xFF);
    EXPECT_EQ(counter.Next(), 0x00);
    EXPECT_EQ(counter.Next(), 0x01);
}

TEST(ReferenceCounterTest, ThreadsNeverShareAValueWithinOneRound) {
    ReferenceCounter counter([] { return int64_t{7}; });
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 64; ++i) {
                taken[t].push_back(counter.Next());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 256 calls from one start: every octet value exactly once.
    std::set<uint8_t> all;
    for (const auto& values : taken) {
        all.insert(values.begin(), values.end());
    }
    EXPECT_EQ(all.size(), 256u);
}

}  // namespace
}  // namespace msgrelay
