// Optional parameters known by name: [SMPPOptions] definitions and the built-ins, the TLV a value
// becomes by its type, the text a received TLV becomes, and the options text helpers.
#include <gtest/gtest.h>

#include "smpp/smpp_options.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;

// Each Write replaces SMSGW.INI with a fixed [SMSGW] section plus the given [SMPPOptions] entries
// and reloads the definitions. Lookups therefore reflect only the latest text.
class OptionDefinitionsTest : public ::testing::Test {
protected:
    void SetUp() override { Write(""); }
    void Write(const std::string& options) {
        testing::WriteFile(home_ / "SMSGW.INI",
                           "[SMSGW]\r\nDebug=0\r\n[SMPPOptions]\r\n" + options);
        RefreshOptionDefinitions();
    }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
};

// A definition is "tag,type[,length]", with the tag in hex and spaces around the type ignored. A
// missing length is 0, and an unknown type such as "Other" is kept as written.
TEST(OptionDefParseTest, TagTypeAndLength) {
    struct Case {
        const char* value;
        uint16_t tag;
        const char* type;
        uint16_t length;
    };
    const Case cases[] = {
        {"501,Integer,1", 0x0501, "Integer", 1},
        {"1383, Integer ,2", 0x1383, "Integer", 2},
        {"202,HexString", 0x0202, "HexString", 0},
        {"1400,String,10", 0x1400, "String", 0x10},  // length digits are read in base 16
        {"1400,String,1A", 0x1400, "String", 1},     // and stop at the first non-digit
        {"1400,String,0", 0x1400, "String", 0},
        {"ffff,Other", 0xFFFF, "Other", 0},
    };
    for (const Case& c : cases) {
        const std::optional<OptionDef> def = ParseOptionDef("n", c.value);
        ASSERT_TRUE(def) << c.value;
        EXPECT_EQ(def->tag, c.tag) << c.value;
        EXPECT_EQ(def->type, c.type) << c.value;
        EXPECT_EQ(def->length, c.length) << c.value;
    }
    // These are refused: an empty value, a tag that is not hex, a tag over 16 bits (0x12345) and a
    // length over 16 bits (0x99999).
    for (const char* bad : {"", "xyz,String", "12345,String", "10,String,99999"}) {
        EXPECT_FALSE(ParseOptionDef("n", bad)) << bad;
    }
}

TEST_F(OptionDefinitionsTest, SectionEntriesComeBeforeTheBuiltIns) {
    // Names match without regard to case, and the built-ins exist even with an empty section.
    // billing exists only once the section defines it.
    const std::optional<OptionDef> builtIn = FindOptionByName("USSD_Service_Op");
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->tag, 0x0501);
    EXPECT_EQ(builtIn->length, 1);
    ASSERT_TRUE(FindOptionByName("its_session_info"));
    EXPECT_EQ(FindOptionByName("its_session_info")->tag, 0x1383);
    EXPECT_EQ(FindOptionByName("dest_subaddress")->type, "HexString");
    EXPECT_FALSE(FindOptionByName("billing"));

    // The section's ussd_service_op replaces the built-in's tag, type and length.
    Write("ussd_service_op=1234,String,3\r\nbilling=1500,String\r\n");
    EXPECT_EQ(FindOptionByName("ussd_service_op")->tag, 0x1234);
    EXPECT_EQ(FindOptionByName("ussd_service_op")->type, "String");
    EXPECT_EQ(FindOptionByName("BILLING")->tag, 0x1500);
}

TEST_F(OptionDefinitionsTest, ReverseLookupFollowsTheSection) {
    // Reverse lookups give the name in lower case, as the built-ins write it.
    EXPECT_EQ(FindOptionByTag(0x0501)->name, "ussd_service_op");
    EXPECT_EQ(FindOptionByTag(0x0203)->name, "dest_subaddress");
    EXPECT_FALSE(FindOptionByTag(0x1500));

    Write("billing=1500,String\r\nmy_ussd=501,Integer,1\r\n");
    EXPECT_EQ(FindOptionByTag(0x1500)->name, "billing");
    EXPECT_EQ(FindOptionByTag(0x0501)->name, "my_ussd");  // the section wins over a built-in

    // Writing an empty section again removes billing, so no definition lingers from an earlier
    // file.
    Write("");
    EXPECT_FALSE(FindOptionByTag(0x1500));
}

// expected is nullopt where no TLV may be made.
struct TlvCase {
    const char* definition;
    const char* value;
    std::optional<Bytes> expected;
};

TEST(OptionTlvTest, ValuesByType) {
    // Strings carry no NUL unless a length pads them with NULs or cuts them. Integers go
    // big-endian in as few octets as needed (300 = 0x01 0x2C) or padded to the length, and
    // non-numeric text counts as 0. Hex strings are decoded, then padded or cut. Other types get a
    // closing NUL.
    const TlvCase cases[] = {
        {"1500,String", "abc", Bytes{'a', 'b', 'c'}},
        {"1500,String,5", "abc", Bytes{'a', 'b', 'c', 0, 0}},
        {"1500,String,2", "abc", Bytes{'a', 'b'}},
        {"1500,Integer", "7", Bytes{0x07}},
        {"1500,Integer", "300", Bytes{0x01, 0x2C}},
        {"1500,Integer,2", "7", Bytes{0x00, 0x07}},
        {"1500,Integer,4", "65536", Bytes{0x00, 0x01, 0x00, 0x00}},
        {"1500,Integer", "abc", Bytes{0x00}},
        {"1500,Integer,1", "300", std::nullopt},  // would be sent cut
        {"1500,Integer", "-1", std::nullopt},
        {"1500,HexString", "A1b2", Bytes{0xA1, 0xB2}},
        {"1500,HexString,4", "A1B2", Bytes{0xA1, 0xB2, 0x00, 0x00}},
        {"1500,HexString,1", "A1B2", Bytes{0xA1}},
        {"1500,HexString", "A1B", std::nullopt},
        {"1500,Other", "hi", Bytes{'h', 'i', 0x00}},
        {"0,String", "abc", std::nullopt},  // no tag, no TLV
    };
    for (const TlvCase& c : cases) {
        const std::optional<OptionDef> def = ParseOptionDef("n", c.definition);
        ASSERT_TRUE(def) << c.definition;
        const std::optional<Tlv> tlv = OptionTlv(*def, c.value);
        // Presence is compared first, so a missing or extra TLV is reported before its bytes are
        // read.
        ASSERT_EQ(tlv.has_value(), c.expected.has_value()) << c.definition << " " << c.value;
        if (tlv) {
            EXPECT_EQ(tlv->tag, def->tag);
            EXPECT_EQ(tlv->value, *c.expected) << c.definition << " " << c.value;
        }
    }
}

TEST(OptionTextTest, ReceivedValuesByType) {
    const auto text = [](const char* definition, const Bytes& value) {
        // Builds the text a received value becomes under the given definition.
        return OptionText(*ParseOptionDef("n", definition), value);
    };
    // A received String loses its NUL. A 100-octet string and an empty one both give no text.
    EXPECT_EQ(text("1,String", {'a', 'b', 'c', 0}), "abc");
    EXPECT_EQ(text("1,String", Bytes(100, 'x')), std::nullopt);
    EXPECT_EQ(text("1,String", {}), std::nullopt);
    // Integers are read big-endian, so 0x01 0x2C gives "300". A three-octet value is refused even
    // though it also holds 300.
    EXPECT_EQ(text("1,Integer", {0x07}), "7");
    EXPECT_EQ(text("1,Integer", {0x01, 0x2C}), "300");
    EXPECT_EQ(text("1,Integer", {0x00, 0x01, 0x2C}), std::nullopt);
    // Hex strings come back as upper-case digits, and Other values lose their NUL.
    EXPECT_EQ(text("1,HexString", {0xA1, 0x0B}), "A10B");
    EXPECT_EQ(text("1,Other", {'x', 'y', 0}), "xy");
}

TEST(OptionsTextTest, FindAndAppendItems) {
    // Items are split at ";", and the spaces around a value are trimmed.
    const std::string options = "ServiceType=abc; LocalUser=bob;Validity= 2D ;XKey=1";
    EXPECT_EQ(FindOptionValue(options, "ServiceType="), "abc");
    EXPECT_EQ(FindOptionValue(options, "LocalUser="), "bob");
    EXPECT_EQ(FindOptionValue(options, "Validity="), "2D");
    // The third argument caps the value's length: 2 gives "ab" out of "abc".
    EXPECT_EQ(FindOptionValue(options, "ServiceType=", 2), "ab");
    EXPECT_EQ(FindOptionValue(options, "Key="), std::nullopt);  // only at an item's start
    EXPECT_EQ(FindOptionValue(options, "Absent="), std::nullopt);

    std::string text;
    // Items are joined with "; ".
    EXPECT_TRUE(AppendOptionItem(text, "a=1"));
    EXPECT_TRUE(AppendOptionItem(text, "b=2"));
    EXPECT_EQ(text, "a=1; b=2");
    EXPECT_FALSE(AppendOptionItem(text, "c=3", 10));  // "a=1; b=2; c=3" is 13 characters
    // A refused item leaves the text unchanged.
    EXPECT_EQ(text, "a=1; b=2");
    // The limit includes its own length: "a=1; b=2; c" is exactly 11 characters and is accepted.
    EXPECT_TRUE(AppendOptionItem(text, "c", 11));
    EXPECT_EQ(text, "a=1; b=2; c");
}

}  // namespace
}  // namespace msgrelay::smpp
