// User data headers as inbound processing reads them, and the names of waiting segment files.
#include "inbound/sar_segments.h"

#include <gtest/gtest.h>

namespace msgrelay::inbound {
namespace {

TEST(SarSegmentsTest, HeadersGiveConcatenationAndPorts) {
    struct Case {
        const char* udh;
        bool segment;
        uint32_t reference;
        unsigned total, sequence;
        int destinationPort;  // -1: none
    };
    const Case cases[] = {
        {"0500030A0302", true, 0x0A, 3, 2, -1},
        {"060804123403", false, 0, 0, 0, -1},         // element runs past the end
        {"06080412340303", true, 0x1234, 3, 3, -1},
        {"0B0504170400000003FF0201", true, 0xFF, 2, 1, 0x1704},
        {"0605041704", false, 0, 0, 0, -1},           // ports element cut
        {"0500030A0300", false, 0x0A, 3, 0, -1},      // sequence 0: not a segment
        {"0500030A0004", false, 0x0A, 0, 4, -1},      // total 0
        {"0500030A0204", false, 0x0A, 2, 4, -1},      // sequence past the total
        {"0500030A0101", true, 0x0A, 1, 1, -1},
        {"00030A0302", true, 0x0A, 3, 2, -1},         // no length octet
        {"", false, 0, 0, 0, -1},
        {"zz", false, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        const UdhInfo info = ScanUdh(c.udh);
        EXPECT_EQ(info.IsSegment(), c.segment) << c.udh;
        if (c.segment) {
            EXPECT_EQ(info.reference, c.reference) << c.udh;
            EXPECT_EQ(info.total, c.total) << c.udh;
            EXPECT_EQ(info.sequence, c.sequence) << c.udh;
        }
        EXPECT_EQ(info.destinationPort ? int{*info.destinationPort} : -1, c.destinationPort)
            << c.udh;
    }
}

TEST(SarSegmentsTest, SendersBecomeSafeDistinctNameParts) {
    EXPECT_EQ(SarFileName("+447700900009", 0x0A, 3, 2), "+447700900009-a-3-2.SAR");
    EXPECT_EQ(SarFileName("12-34", 1, 2, 1), "12_2D34-1-2-1.SAR");
    // Nothing of a hostile sender survives as path syntax.
    for (const char* sender : {"../../etc/passwd", "/abs", ".hidden", "a\r\nb", "..", "*?",
                               "x/../../y"}) {
        const std::string name = SarFileName(sender, 1, 2, 1);
        EXPECT_EQ(name.find('/'), std::string::npos) << sender;
        EXPECT_NE(name.front(), '.') << sender;
        for (const char c : name) {
            EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '_' ||
                        c == '-' || c == '.')
                << sender;
        }
    }
    // Escaping keeps senders apart that a plain replacement would join.
    EXPECT_NE(SafeSenderName("a_b"), SafeSenderName("a-b"));
    EXPECT_NE(SafeSenderName("a b"), SafeSenderName("a_20b"));
    // A long sender is cut, with a hash of the whole so that long senders stay apart.
    const std::string a = SafeSenderName(std::string(140, '1') + "a");
    const std::string b = SafeSenderName(std::string(140, '1') + "b");
    EXPECT_NE(a, b);
    EXPECT_LE(a.size(), 120u);
}

TEST(SarSegmentsTest, FileNamesParseBack) {
    const auto parsed = ParseSarFileName(SarFileName("12-34", 0xAB, 3, 2));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->group, "12_2D34-ab-3");
    EXPECT_EQ(parsed->reference, 0xABu);
    EXPECT_EQ(parsed->total, 3u);
    EXPECT_EQ(parsed->sequence, 2u);
    EXPECT_EQ(ParseSarFileName("x-10000-20-1.sar")->reference, kUnnumberedReference);
    for (const char* bad : {"x.SAR", "x-1-2.SAR", "-1-2-3.SAR", "x-1-2-3.SMS", "x-g-2-3.SAR",
                            "x-1-256-3.SAR", "x-1-2-.SAR"}) {
        EXPECT_FALSE(ParseSarFileName(bad)) << bad;
    }
}

}  // namespace
}  // namespace msgrelay::inbound
