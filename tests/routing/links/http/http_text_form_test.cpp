// Which binary messages an HTTP SMSC route sends as text, and the text they become.
#include "routing/links/http/http_text_form.h"

#include <gtest/gtest.h>

#include "textcodec/text_codec.h"

namespace msgrelay::routing::http_link {
namespace {

SmsMessage Binary(uint8_t dcs, std::string udh, std::string data) {
    SmsMessage m;
    m.binary = true;
    m.dcs = dcs;
    m.udh = std::move(udh);
    m.data = std::move(data);
    return m;
}

TEST(HttpTextFormTest, BinaryMessagesThatGoAsText) {
    // A segment of a long text: a 6-octet concatenation UDH, then the septets of "Hello" after
    // one fill bit (packed by the same codec the long-message split uses).
    const std::string udh = "050003A70201";
    const SmsMessage segment =
        Binary(0x00, udh, textcodec::PackSeptetsHex(textcodec::Utf8ToGsm("Hello"), 6));
    // "Hé" in UCS-2.
    const SmsMessage unicode = Binary(0x08, "", "004800E9");
    const SmsMessage unicodeWithUdh = Binary(0x08, udh, "004800E9");
    const SmsMessage octets = Binary(0x04, "", "0102");
    const struct {
        const char* name;
        const SmsMessage* message;
        bool longTextAsText;
        bool unicodeAsText;
        std::optional<std::string> text;
    } cases[] = {
        {"7-bit segment, LongTextAsText", &segment, true, false, "Hello"},
        {"7-bit segment, off", &segment, false, true, std::nullopt},
        {"UCS-2, UnicodeAsText", &unicode, false, true, "H\xC3\xA9"},
        {"UCS-2, off", &unicode, true, false, std::nullopt},
        {"UCS-2 with UDH, UnicodeAsText only", &unicodeWithUdh, false, true, std::nullopt},
        {"UCS-2 with UDH, both", &unicodeWithUdh, true, true, "H\xC3\xA9"},
        {"8-bit data", &octets, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BinaryAsText(*c.message, c.longTextAsText, c.unicodeAsText), c.text) << c.name;
    }
    SmsMessage text;
    text.data = "plain";
    EXPECT_EQ(BinaryAsText(text, true, true), std::nullopt);
    // Data that does not decode stays binary.
    EXPECT_EQ(BinaryAsText(Binary(0x08, "", "00Z1"), false, true), std::nullopt);
}

}  // namespace
}  // namespace msgrelay::routing::http_link
