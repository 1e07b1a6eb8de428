// Data coding classes, the message-class remap, SMSCCharset names, the Roman8 and Telstra tables,
// user data header analysis and hex text.
//
// Expected entries were written down by hand from the Roman8 / Telstra mapping rows
// (index: value), independently of the arrays in the source.
#include <gtest/gtest.h>

#include "smpp/data_coding.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;

// The cases sit at the edges of each range, so a boundary off by one shows: 0xDF is seven-bit and
// 0xE0 is UCS2, 0xF3 is seven-bit and 0xF4 binary. Among 0xF0 to 0xFF, the values with bit 2 set
// are binary, so 0xF8 is seven-bit and 0xFC binary.
TEST(DataCodingTest, ClassesAcrossTheCodingGroups) {
    struct Case {
        uint8_t dc;
        DcsClass expected;
    };
    const Case cases[] = {
        {0x00, DcsClass::kSevenBit}, {0x01, DcsClass::kSevenBit}, {0x02, DcsClass::kBinary},
        {0x03, DcsClass::kSevenBit}, {0x04, DcsClass::kBinary},   {0x07, DcsClass::kBinary},
        {0x08, DcsClass::kUcs2},     {0x0B, DcsClass::kUcs2},     {0x0C, DcsClass::kSevenBit},
        {0x10, DcsClass::kSevenBit}, {0x14, DcsClass::kBinary},   {0x18, DcsClass::kUcs2},
        {0x1C, DcsClass::kSevenBit}, {0x24, DcsClass::kBinary},   {0x2B, DcsClass::kUcs2},
        {0x3B, DcsClass::kUcs2},     {0x3C, DcsClass::kSevenBit}, {0x40, DcsClass::kBinary},
        {0x48, DcsClass::kUcs2},     {0x4C, DcsClass::kBinary},   {0xBF, DcsClass::kBinary},
        {0xC0, DcsClass::kSevenBit}, {0xDF, DcsClass::kSevenBit}, {0xE0, DcsClass::kUcs2},
        {0xEF, DcsClass::kUcs2},     {0xF0, DcsClass::kSevenBit}, {0xF3, DcsClass::kSevenBit},
        {0xF4, DcsClass::kBinary},   {0xF5, DcsClass::kBinary},   {0xF7, DcsClass::kBinary},
        {0xF8, DcsClass::kSevenBit}, {0xFB, DcsClass::kSevenBit}, {0xFC, DcsClass::kBinary},
        {0xFF, DcsClass::kBinary},
    };
    for (const Case& c : cases) {
        // int{c.dc} makes the stream print a number; a bare uint8_t would be written as a
        // character.
        EXPECT_EQ(ClassOfDataCoding(c.dc), c.expected) << std::hex << int{c.dc};
    }
}

// 0x10 to 0x13 become 0xF0 to 0xF3, keeping their low two bits, and 0x18 to 0x1B all become 0x08.
// Values outside those two ranges, such as 0x14, 0x1C and 0xF5, come back unchanged.
TEST(DataCodingTest, RemapOfMessageClassValues) {
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x10, 0xF0}, {0x11, 0xF1}, {0x12, 0xF2}, {0x13, 0xF3}, {0x18, 0x08}, {0x19, 0x08},
        {0x1A, 0x08}, {0x1B, 0x08}, {0x00, 0x00}, {0x14, 0x14}, {0x1C, 0x1C}, {0xF5, 0xF5},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(RemapMessageClassDataCoding(in), out) << std::hex << int{in};
    }
}

// Names match without regard to case, and only whole names count. The prefix "iso-8859" and the
// empty name both fall back to kGsm.
TEST(DataCodingTest, SmscCharsetNames) {
    EXPECT_EQ(ParseSmscCharset("IA5"), SmscCharset::kIa5);
    EXPECT_EQ(ParseSmscCharset("ISO-8859-1"), SmscCharset::kIso88591);
    EXPECT_EQ(ParseSmscCharset("iso-8859-15"), SmscCharset::kIso885915);
    EXPECT_EQ(ParseSmscCharset("telstra"), SmscCharset::kTelstra);
    EXPECT_EQ(ParseSmscCharset("Roman8"), SmscCharset::kRoman8);
    EXPECT_EQ(ParseSmscCharset(""), SmscCharset::kGsm);
    EXPECT_EQ(ParseSmscCharset("iso-8859"), SmscCharset::kGsm);
}

// One expected cell of a charset table: the index looked up and the byte it must hold.
struct Entry {
    int index;
    uint8_t value;
};

// Forward tables are indexed by septet, 0x00 to 0x7F, and give the SMSC byte. Reverse tables are
// indexed by SMSC byte, up to 0xFF, and give the septet.
TEST(CharsetTablesTest, EntriesOfEveryRowMatchTheMappingRows) {
    const auto& roman8Forward = CharsetForwardTable(SmscCharset::kRoman8);
    for (const Entry e : {Entry{0x01, 0xBB}, Entry{0x0E, 0xD0}, Entry{0x1F, 0xDC},
                          Entry{0x24, 0xBA}, Entry{0x3F, 0x3F}, Entry{0x40, 0xB8},
                          Entry{0x5B, 0xD8}, Entry{0x60, 0xB9}, Entry{0x7F, 0xC8}}) {
        EXPECT_EQ(roman8Forward[e.index], e.value) << "Roman8 forward " << std::hex << e.index;
    }
    const auto& roman8Reverse = CharsetReverseTable(SmscCharset::kRoman8);
    for (const Entry e :
         {Entry{0x0A, 0x0A}, Entry{0x1B, 0x1B}, Entry{0x24, 0x02}, Entry{0x5F, 0x11},
          Entry{0x60, 0x27}, Entry{0x8D, 0x1B}, Entry{0xB8, 0x40}, Entry{0xBA, 0x24},
          Entry{0xC5, 0x05}, Entry{0xDF, 0x4F}, Entry{0xE3, 0x44}, Entry{0xFF, 0x3F}}) {
        EXPECT_EQ(roman8Reverse[e.index], e.value) << "Roman8 reverse " << std::hex << e.index;
    }
    const auto& telstraForward = CharsetForwardTable(SmscCharset::kTelstra);
    for (const Entry e :
         {Entry{0x09, 0x80}, Entry{0x1F, 0x90}, Entry{0x24, 0xF8}, Entry{0x40, 0xAD},
          Entry{0x5F, 0x15}, Entry{0x60, 0xA8}, Entry{0x7F, 0x85}}) {
        EXPECT_EQ(telstraForward[e.index], e.value) << "Telstra forward " << std::hex << e.index;
    }
    const auto& telstraReverse = CharsetReverseTable(SmscCharset::kTelstra);
    for (const Entry e :
         {Entry{0x00, 0x20}, Entry{0x15, 0x5F}, Entry{0x24, 0x02}, Entry{0x5E, 0x40},
          Entry{0x7F, 0x60}, Entry{0x80, 0x09}, Entry{0x9C, 0x01}, Entry{0xA4, 0x7D},
          Entry{0xDA, 0x1B}, Entry{0xDF, 0x61}, Entry{0xE0, 0x1E}, Entry{0xFE, 0x20},
          Entry{0xFF, 0x00}}) {
        EXPECT_EQ(telstraReverse[e.index], e.value) << "Telstra reverse " << std::hex << e.index;
    }
}

TEST(CharsetTablesTest, ForwardThenReverseGivesTheSeptetBackWhereTheTablesAgree) {
    // Only these septets are checked for the round trip. The loop below adds each capital letter
    // and the lower-case letter 0x20 above it, e.g. 'A' 0x41 and 'a' 0x61.
    std::vector<int> roman8 = {0x00, 0x02, 0x04, 0x05, 0x0A, 0x0D, 0x11, 0x1B, 0x24};
    std::vector<int> telstra = {0x00, 0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x11, 0x24};
    for (int septet = 'A'; septet <= 'Z'; ++septet) {
        roman8.push_back(septet);
        telstra.push_back(septet);
        roman8.push_back(septet + 0x20);
        telstra.push_back(septet + 0x20);
    }
    // Each pair holds its own copy of a vector, and both lists are complete before the loop
    // starts.
    for (const auto& [charset, septets] :
         {std::pair{SmscCharset::kRoman8, roman8}, std::pair{SmscCharset::kTelstra, telstra}}) {
        const auto& forward = CharsetForwardTable(charset);
        const auto& reverse = CharsetReverseTable(charset);
        for (const int septet : septets) {
            // For example, Roman8 septet 0x24 goes forward to 0xBA, and reverse of 0xBA gives 0x24
            // back, as the table test also expects.
            EXPECT_EQ(reverse[forward[septet]], septet) << std::hex << septet;
        }
    }
}

TEST(UdhAnalysisTest, ElementsOfWellFormedHeaders) {
    // The first octet is the header length, 6, followed by one port element. With nothing but
    // ports the reduced header is empty, while udh still holds all seven octets.
    const UdhAnalysis ports = AnalyseUdh("0605040B8423F0");
    EXPECT_TRUE(ports.valid);
    EXPECT_EQ(ports.destinationPort, 0x0B84);
    EXPECT_EQ(ports.sourcePort, 0x23F0);
    EXPECT_FALSE(ports.hasOtherElements);
    EXPECT_TRUE(ports.reducedUdh.empty());
    EXPECT_EQ(ports.udh, (Bytes{0x06, 0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}));

    // This element has an 8-bit reference: 0xCC, two parts, this one the first.
    const UdhAnalysis concat8 = AnalyseUdh("050003CC0201");
    EXPECT_TRUE(concat8.valid);
    EXPECT_EQ(concat8.reference, 0xCC);
    EXPECT_EQ(concat8.total, 2);
    EXPECT_EQ(concat8.sequence, 1);

    // In the 16-bit reference form the two reference octets read as one value, 0x1234.
    const UdhAnalysis concat16 = AnalyseUdh("06080412340302");
    EXPECT_TRUE(concat16.valid);
    EXPECT_EQ(concat16.reference, 0x1234);
    EXPECT_EQ(concat16.total, 3);
    EXPECT_EQ(concat16.sequence, 2);

    // Ports plus a text-formatting element: the element is kept with its own length octet.
    const UdhAnalysis ems = AnalyseUdh("0B05040B8423F00A03000501");
    EXPECT_TRUE(ems.valid);
    EXPECT_EQ(ems.destinationPort, 0x0B84);
    EXPECT_TRUE(ems.hasOtherElements);
    EXPECT_EQ(ems.reducedUdh, (Bytes{0x05, 0x0A, 0x03, 0x00, 0x05, 0x01}));

    // A port element too short to hold both ports is not read as ports.
    const UdhAnalysis shortPorts = AnalyseUdh("0405020B84");
    EXPECT_TRUE(shortPorts.valid);
    EXPECT_EQ(shortPorts.destinationPort, 0);
    EXPECT_EQ(shortPorts.reducedUdh, (Bytes{0x04, 0x05, 0x02, 0x0B, 0x84}));
}

TEST(UdhAnalysisTest, MalformedHeadersAreInvalidAndYieldNothing) {
    const char* cases[] = {
        "050003CC02",      // length octet says 5, four octets follow
        "0400050102",      // the element claims 5 octets, the header holds 2
        "060003CC0201FF",  // the element ends at the header's end, then FF has no length octet
        "0700",            // length octet larger than the header
        "ZZ",              // not hex
        "",                // nothing
    };
    // A malformed header leaves every field at its empty value, never at a partly read one.
    for (const char* hex : cases) {
        const UdhAnalysis udh = AnalyseUdh(hex);
        EXPECT_FALSE(udh.valid) << hex;
        EXPECT_EQ(udh.total, 0) << hex;
        EXPECT_EQ(udh.destinationPort, 0) << hex;
        EXPECT_FALSE(udh.hasOtherElements) << hex;
    }
}

TEST(HexTextTest, BothDirections) {
    const Bytes bytes = {0x00, 0xAB, 0x7F, 0xFF};
    // ToHex writes upper-case digits, while FromHex accepts either case.
    EXPECT_EQ(ToHex(bytes.data(), bytes.size()), "00AB7FFF");
    bool ok = false;
    EXPECT_EQ(FromHex("00ab7FFF", &ok), bytes);
    EXPECT_TRUE(ok);
    // An empty string is valid hex and decodes to no octets with ok set true.
    EXPECT_TRUE(FromHex("", &ok).empty());
    EXPECT_TRUE(ok);
    // An odd digit count, a non-hex digit and a space each give no octets. ok was true before
    // these calls, so the false result shows FromHex clears it on failure.
    for (const char* bad : {"ABC", "G0", "0 "}) {
        EXPECT_TRUE(FromHex(bad, &ok).empty()) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

}  // namespace
}  // namespace msgrelay::smpp
