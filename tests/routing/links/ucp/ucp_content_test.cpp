// What a queued message's content becomes in a UCP submission: text stays text (UCS-2 when the
// GSM alphabet cannot carry it), packed septets are unpacked into text, 8-bit data stays data.
#include "routing/links/ucp/ucp_content.h"

#include <gtest/gtest.h>

#include "textcodec/text_codec.h"

namespace msgrelay::routing::ucp_link {
namespace {

SmsMessage Message(std::string data, int dcs, bool binary, std::string udh = "") {
    SmsMessage m;
    m.data = std::move(data);
    m.dcs = static_cast<uint8_t>(dcs);
    m.binary = binary;
    m.udh = std::move(udh);
    return m;
}

TEST(UcpContent, EachKindOfContentAsTheLibraryTakesIt) {
    struct Case {
        const char* name;
        SmsMessage in;
        UcpContent out;
    };
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8";
    const Case cases[] = {
        {"GSM text", Message("Hello", 0, false), {"Hello", 0, false}},
        {"text the GSM alphabet lacks, no data coding named",
         Message(russian, 0, false),
         {russian, kDcsUcs2, false}},
        {"text with its UCS-2 coding named", Message(russian, 8, false), {russian, 8, false}},
        // "hi" in GSM 7-bit, packed: E8 34 (the textbook vector).
        {"packed septets under the default alphabet", Message("E834", 0, true), {"hi", 0, false}},
        {"packed septets under an 0xF0-group coding",
         Message("E834", 0xF1, true),
         {"hi", 0xF1, false}},
        {"8-bit data", Message("DEADBEEF", 4, true), {"DEADBEEF", 4, true}},
        {"8-bit data of the 0xF0 group", Message("0102", 0xF5, true), {"0102", 0xF5, true}},
        {"septets that are not hex stay as they are", Message("XYZ", 0, true), {"XYZ", 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UcpContent got = SubmitContent(c.in);
        EXPECT_EQ(got.message, c.out.message);
        EXPECT_EQ(got.dataCoding, c.out.dataCoding);
        EXPECT_EQ(got.binary, c.out.binary);
    }
}

// A segment's septets start after its header and the fill bits that align them: unpacked with
// the header's length, the text comes out whole.
TEST(UcpContent, SegmentSeptetsAreUnpackedPastTheirHeader) {
    const std::string udh = "0500030A0201";
    const std::string text = "segment one of two";
    const SmsMessage segment =
        Message(textcodec::PackSeptetsHex(textcodec::Utf8ToGsm(text), 6), 0, true, udh);
    const UcpContent got = SubmitContent(segment);
    EXPECT_FALSE(got.binary);
    EXPECT_EQ(got.message, text);
}

}  // namespace
}  // namespace msgrelay::routing::ucp_link
