// The text two-way processing reads from a payload kept as hex: UCS-2 and packed GSM 7-bit
// become UTF-8, true 8-bit data stays binary.
#include "inbound/payload_text.h"

#include <gtest/gtest.h>

namespace msgrelay::inbound {
namespace {

struct PayloadCase {
    const char* what;
    uint8_t dcs;
    bool binary;
    const char* udh;
    const char* data;
    bool wantBinary;
    const char* wantData;
};

TEST(PayloadTextTest, TextPayloadsAreDecodedAndDataStaysHex) {
    // UCS-2 units from the Unicode charts; the packed "hellohello" from the 7-bit packing rules.
    const PayloadCase cases[] = {
        {"Cyrillic", 0x08, true, "", "041F04400438043204350442", false,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"Greek, lower-case hex", 0x08, true, "", "03b103b203b3", false,
         "\xCE\xB1\xCE\xB2\xCE\xB3"},
        {"Arabic with a space", 0x08, true, "", "0645063106460020", false,
         "\xD9\x85\xD8\xB1\xD9\x86 "},
        {"Chinese, message class 1", 0x19, true, "", "4F60597D", false, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"UCS-2 message-waiting group", 0xE8, true, "", "00480069", false, "Hi"},
        {"emoji as a surrogate pair", 0x08, true, "", "D83DDE00", false, "\xF0\x9F\x98\x80"},
        {"UCS-2 behind a header", 0x08, true, "0500033C0201", "0048", false, "H"},
        {"packed 7-bit", 0x00, true, "", "E8329BFD4697D9EC37", false, "hellohello"},
        {"8-bit data", 0x04, true, "", "0102FF", true, "0102FF"},
        {"8-bit data, class 1", 0xF5, true, "", "C0FFEE", true, "C0FFEE"},
        {"UCS-2 of half a unit", 0x08, true, "", "041F04", true, "041F04"},
        {"UCS-2 that is not hex", 0x08, true, "", "04G1", true, "04G1"},
        {"text already", 0x08, false, "", "hello", false, "hello"},
    };
    for (const PayloadCase& c : cases) {
        SmsMessage message;
        message.dcs = c.dcs;
        message.binary = c.binary;
        message.udh = c.udh;
        message.data = c.data;
        DecodeTextPayload(message);
        EXPECT_EQ(message.binary, c.wantBinary) << c.what;
        EXPECT_EQ(message.data, c.wantData) << c.what;
        EXPECT_EQ(message.udh, c.udh) << c.what;
    }
}

}  // namespace
}  // namespace msgrelay::inbound
