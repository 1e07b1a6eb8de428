// Field rules: alphanumeric originators, XSer, IRA text and UCS-2.
#include <gtest/gtest.h>

#include "emilink/ucp_fields.h"

namespace msgrelay::emilink {
namespace {

TEST(Fields, AlphanumericAddressesPackAndUnpack) {
    struct Vector {
        const char* text;
        const char* oadc;
    };
    // "ALPHA@NUM" is the protocol description's example; the others were packed by a separate
    // script (GSM septets, least significant bit first) with ceil(7n/4) semi-octets.
    const Vector vectors[] = {
        {"ALPHA@NUM", "10412614190438AB4D"},
        {"A", "0241"},
        {"Shop", "0753F41B0E"},
        {"1234567", "0D31D98C56B3DD00"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(EncodeAlphanumericAddress(v.text), v.oadc);
        EXPECT_EQ(DecodeAlphanumericAddress(v.oadc), v.text);
    }
    // Eleven characters at most; an extension character that would straddle the end is dropped.
    EXPECT_EQ(DecodeAlphanumericAddress(EncodeAlphanumericAddress("ABCDEFGHIJKLMN")),
              "ABCDEFGHIJK");
    EXPECT_EQ(DecodeAlphanumericAddress(EncodeAlphanumericAddress("ABCDEFGHIJ{")), "ABCDEFGHIJ");
    EXPECT_EQ(DecodeAlphanumericAddress("0"), std::nullopt);
    EXPECT_EQ(DecodeAlphanumericAddress("1041"), std::nullopt);  // count beyond the data
    EXPECT_EQ(DecodeAlphanumericAddress("024G"), std::nullopt);
}

TEST(Fields, ExtraServicesCarryUdhAndDcs) {
    struct Case {
        const char* name;
        const char* xser;
        std::optional<std::string> udh;  // nullopt: malformed
        int dcs;
    };
    const Case cases[] = {
        {"UDH and DCS", "0106050003CC02010201F5", "050003CC0201", 0xF5},
        {"DCS only", "020108", "", 8},
        {"a type the library does not use is skipped", "0C0201FF020104", "", 4},
        {"empty", "", "", -1},
        {"length beyond the data", "010605000301", std::nullopt, -1},
        {"cut-off header", "010", std::nullopt, -1},
        {"not hex", "01020G00", std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ExtraServices> services = DecodeXSer(c.xser);
        ASSERT_EQ(services.has_value(), c.udh.has_value());
        if (services) {
            EXPECT_EQ(services->udhHex, *c.udh);
            EXPECT_EQ(services->dcs, c.dcs);
        }
    }
    EXPECT_EQ(EncodeXSer({.udhHex = "050003cc0201", .dcs = 0xF5}), "0106050003CC02010201F5");
    EXPECT_EQ(EncodeXSer({}), "");
}

TEST(Fields, TextGoesThroughTheGsmAlphabet) {
    struct Case {
        const char* utf8;
        const char* iraHex;
        const char* back;  // what the receiving side reads
    };
    const Case cases[] = {
        {"Hello", "48656C6C6F", "Hello"},
        {"£5 à Zürich", "A33520E0205AFC72696368", "£5 à Zürich"},  // "à" is in the alphabet
        {"{x}", "7B787D", "{x}"},                                  // extension characters
        {"€", "80", "€"},                                          // the euro sign's 8-bit form
        {"Ωμ", "2D2D", "--"},                                      // no IRA form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(TextToIraHex(c.utf8), c.iraHex);
        EXPECT_EQ(IraHexToText(c.iraHex), c.back);
    }
    EXPECT_EQ(IraHexToText("4"), std::nullopt);
}

TEST(Fields, Ucs2KeepsCharactersOutsideTheBasicPlane) {
    EXPECT_EQ(TextToUcs2Hex("Aп😀"), "0041043FD83DDE00");
    EXPECT_EQ(Ucs2HexToText("0041043FD83DDE00"), "Aп😀");
    EXPECT_EQ(Ucs2HexToText("004"), std::nullopt);
    EXPECT_EQ(Ucs2HexToText("0041FF"), std::nullopt);
}

TEST(Fields, Ucs2DataCodings) {
    for (int dcs : {0x08, 0x18, 0x28, 0x38, 0xE0, 0xEF}) {
        EXPECT_TRUE(IsUcs2DataCoding(dcs)) << dcs;
    }
    for (int dcs : {-1, 0x00, 0x04, 0x0C, 0x10, 0xF0, 0xF4, 0xC8, 0xD8}) {
        EXPECT_FALSE(IsUcs2DataCoding(dcs)) << dcs;
    }
}

}  // namespace
}  // namespace msgrelay::emilink
