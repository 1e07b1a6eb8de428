// The content of a submission: GSM, national shift tables, UCS-2 and binary.
#include "servers/submission/text_conversion.h"

#include <gtest/gtest.h>

#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

ContentRequest Text(std::string text, std::vector<unsigned> tables = {}, std::string udh = "",
                    uint8_t dcs = 0) {
    ContentRequest request;
    request.text = std::move(text);
    request.shiftTables = std::move(tables);
    request.udh = std::move(udh);
    request.dcs = dcs;
    return request;
}

ContentRequest Binary(std::string text, std::string data, std::string udh = "") {
    ContentRequest request = Text(std::move(text), {}, std::move(udh));
    request.data = std::move(data);
    request.binary = true;
    return request;
}

std::optional<EncodedContent> Encode(ContentRequest request, std::string* error = nullptr) {
    std::string ignored;
    return EncodeContent(request, error != nullptr ? error : &ignored);
}

TEST(TextConversionTest, GsmTextStaysTextAndUcs2TakesTheUcs2Dcs) {
    const auto gsm = Encode(Text("Hello \xE2\x82\xAC"));  // the euro is a GSM extension
    ASSERT_TRUE(gsm);
    EXPECT_EQ(gsm->kind, LongMessageKind::kGsmText);
    EXPECT_EQ(gsm->content, "Hello \xE2\x82\xAC");
    // dcs below 0x80 or above 0xBF keeps its bits with 8 added; the rest become 8.
    for (const auto& [dcs, expected] : std::vector<std::pair<uint8_t, uint8_t>>{
             {0x00, 0x08}, {0x11, 0x19}, {0x90, 0x08}, {0xF1, 0xF9}}) {
        const auto ucs2 = Encode(Text("\xD0\x9F", {}, "", dcs));
        ASSERT_TRUE(ucs2);
        EXPECT_EQ(ucs2->kind, LongMessageKind::kUnicode);
        EXPECT_TRUE(ucs2->unicode);
        EXPECT_EQ(ucs2->dcs, expected) << int{dcs};
    }
}

TEST(TextConversionTest, ATurkishTextTakesTheTurkishTablesAndTheirHeaderElements) {
    const std::string text = "Ba\xC5\x9F\xC4\x9F";  // "Başğ"
    // Without shift tables it needs UCS-2.
    EXPECT_EQ(Encode(Text(text))->kind, LongMessageKind::kUnicode);
    const auto shifted = Encode(Text(text, {2, 1}));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->kind, LongMessageKind::kSeptets);
    EXPECT_EQ(shifted->shiftTable, 1u);
    const auto expected =
        textcodec::Utf8ToShiftTableSeptets(textcodec::NationalLanguage::kTurkish, text);
    EXPECT_EQ(shifted->content, expected.septets);
    EXPECT_EQ(shifted->udh, "03240101");  // national single shift, Turkish
    // A header the message already carries (ports) gets the element under one length octet.
    const auto withPorts = Encode(Text(text, {1}, "0605041388000A"));
    ASSERT_TRUE(withPorts);
    EXPECT_EQ(withPorts->udh, "0905041388000A240101");
}

TEST(TextConversionTest, UdhElementsJoinUnderOneLengthOctet) {
    EXPECT_EQ(AppendUdhElements("", "240101"), "03240101");
    EXPECT_EQ(AppendUdhElements("0605041388000a", "250101"), "0905041388000A250101");
}

TEST(TextConversionTest, BinaryPayloadsMustBeHexUnlessAHeaderMakesThemText) {
    const auto hex = Encode(Binary("", "00ff10"));
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->kind, LongMessageKind::kBinary);
    EXPECT_EQ(hex->content, "00FF10");

    std::string error;
    EXPECT_FALSE(Encode(Binary("", "XYZ1"), &error));
    EXPECT_EQ(error, kBadBinaryText);
    EXPECT_FALSE(Encode(Binary("", "ABC"), &error));  // half an octet
    EXPECT_FALSE(Encode(Binary("x", "", "0G"), &error));
    EXPECT_EQ(error, kBadUdhText);

    // Not hex, but with a header: GSM septets, or UCS-2 when the text needs it.
    const auto septets = Encode(Binary("Hello", "", "0605041388000A"));
    ASSERT_TRUE(septets);
    EXPECT_EQ(septets->kind, LongMessageKind::kSeptets);
    EXPECT_EQ(septets->content, textcodec::Utf8ToGsm("Hello"));
    const auto ucs2 = Encode(Binary("\xD0\x9F", "", "0605041388000A"));
    ASSERT_TRUE(ucs2);
    EXPECT_EQ(ucs2->kind, LongMessageKind::kUnicode);
    EXPECT_EQ(ucs2->dcs, 0x08);
}

TEST(TextConversionTest, CharsetNamesGiveCodePages) {
    bool known = false;
    EXPECT_FALSE(CharsetCodePage("", &known).has_value());
    EXPECT_TRUE(known);
    EXPECT_FALSE(CharsetCodePage("UTF-8", &known).has_value());
    EXPECT_TRUE(known);
    EXPECT_EQ(CharsetCodePage("ISO-8859-1", &known), 28591);
    EXPECT_EQ(CharsetCodePage("windows-1254", &known), 1254);
    EXPECT_FALSE(CharsetCodePage("klingon", &known).has_value());
    EXPECT_FALSE(known);
}

}  // namespace
}  // namespace msgrelay::submission
