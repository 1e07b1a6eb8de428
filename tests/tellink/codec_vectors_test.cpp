// Frame vectors of every operation the library sends or reads. The expected frames were built
// by a separate script from the published framing rules (STX, "OO:NNN", TAB, "PPP:value" TAB
// each, the checksum as the sum of the bytes from STX through the last TAB modulo 256 in
// upper-case hex, ETX), not by this library.
#include <gtest/gtest.h>

#include <string>

#include "tellink/cimd_codec.h"
#include "tellink/cimd_messages.h"
#include "tellink/cimd_text.h"
#include "tellink/tellink.h"

namespace msgrelay::tellink {
namespace {

// Vector bodies are written without the control characters; this adds STX and ETX so they compare
// directly with Encode's whole frame.
std::string Framed(std::string_view body) {
    return std::string(1, kStx) + std::string(body) + std::string(1, kEtx);
}

// Each vector is checked both ways: BuildSubmit then Encode must give the script's frame, and
// Decode of that frame must give back the same parameter values BuildSubmit produced.
TEST(CimdCodecVectors, SubmitEncodesEveryMessageKind) {
    struct Vector {
        const char* name;
        SubmitRequest request;
        int packet;
        const char* frame;  // between STX and ETX
    };
    // In these frames the UTF-8 text goes through the text form ("@" to "_Oa", "£" to "_L-"),
    // UCS-2 characters become four hex digits each ("П", U+041F, to "041F"), DCS 0xF5 is written
    // as decimal 245, and lower-case UDH and binary hex are written in upper case.
    const Vector vectors[] = {
        {"GSM text in the CIMD text form, numeric sender",
         {.sender = "1234", .recipient = "0612345678", .message = "Hello @£_"},
         5,
         "03:005\t021:0612345678\t023:1234\t033:Hello _Oa_L-_--\t4C"},
        {"alphanumeric sender, status report requested, international recipient",
         {.sender = "Shop ä",
          .recipient = "+44612345678",
          .message = "ok",
          .flags = TELLINK_FLAG_RECEIPT},
         7,
         "03:007\t021:+44612345678\t027:Shop _a\"\t033:ok\t056:62\tF3"},
        {"UCS-2 text as user data binary with DCS 8",
         {.sender = "1234", .recipient = "0612345678", .dataCoding = 8, .message = "Привет"},
         9,
         "03:009\t021:0612345678\t023:1234\t030:8\t034:041F04400438043204350442\t7C"},
        {"binary data with UDH, DCS and PID, failure reports with temporary errors",
         {.sender = "+441234",
          .recipient = "0612345678",
          .protocolId = 127,
          .dataCoding = 0xF5,
          .udhHex = "050003cc0201",
          .message = "0102ff",
          .flags = TELLINK_FLAG_FAILURE_RECEIPT,
          .binary = true,
          .enrouteReports = true},
         11,
         "03:011\t021:0612345678\t023:+441234\t030:245\t032:050003CC0201\t034:0102FF\t052:127\t"
         "056:55\tEE"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const BuiltSubmit built = BuildSubmit(v.request, v.packet);
        ASSERT_EQ(built.status, 0) << built.detail;
        // Encode yields an optional string, so a refused message would fail this comparison rather
        // than the test crashing.
        EXPECT_EQ(Encode(built.message), Framed(v.frame));
        // And the frame reads back into the same parameters.
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        EXPECT_EQ(decoded.message.values, built.message.values);
    }
}

TEST(CimdCodecVectors, SubmitsTheLibraryCannotSendAreRefusedWithTheirCode) {
    struct Case {
        const char* name;
        SubmitRequest request;
        int status;
    };
    const std::string underscores(161, '_');  // 483 characters as "_--" each
    const Case cases[] = {
        {"recipient not a number", {.recipient = "06-12", .message = "x"}, 300},
        {"UDH not hex", {.recipient = "1", .udhHex = "0G", .message = "x"}, 2},
        {"binary data of an odd length", {.recipient = "1", .message = "123", .binary = true}, 2},
        {"user data beyond its parameter", {.recipient = "1", .message = underscores}, 302},
    };
    // Each refusal pins the exact numeric status BuildSubmit returns, where 0 means the message
    // was built.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildSubmit(c.request, 1).status, c.status);
    }
}

// The response vectors show the response operation as the request's plus 50 (deliver message 20 to
// 70, status report 23 to 73, login 01 to 51), the error code as parameter 900 padded to three
// digits (9 to "009"), and the optional text as 901.
TEST(CimdCodecVectors, LoginAliveAndResponsesEncodeAndDecode) {
    struct Vector {
        const char* name;
        CimdMessage message;
        const char* frame;
    };
    const Vector vectors[] = {
        {"login", BuildLogin("GATEWAY1", "secret", 1), "01:001\t010:GATEWAY1\t011:secret\tA9"},
        {"alive", BuildAlive(3), "40:003\t3C"},
        {"deliver message response", BuildResponse(op::kDeliverMessage, 2), "70:002\t3E"},
        {"status report refused", BuildResponse(op::kDeliverStatusReport, 4, 9),
         "73:004\t900:009\tB8"},
        {"general error response", BuildResponse(op::kGeneralErrorResponse, 6, 1),
         "98:006\t900:001\tB9"},
        {"login refused with its text", BuildResponse(op::kLogin, 1, 100, "Invalid login"),
         "51:001\t900:100\t901:Invalid login\t86"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Encode(v.message), Framed(v.frame));
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        EXPECT_EQ(decoded.message.op, v.message.op);
        EXPECT_EQ(decoded.message.packet, v.message.packet);
        EXPECT_EQ(decoded.message.values, v.message.values);
    }
    // A packet number beyond 255 or a value outside its class is never written.
    EXPECT_FALSE(Encode(BuildAlive(256)).has_value());
    CimdMessage login = BuildLogin("GATE\tWAY", "x", 1);
    EXPECT_FALSE(Encode(login).has_value());
}

TEST(CimdCodecVectors, InboundMessagesAndReportsReadIntoTheCallbacksTerms) {
    struct Vector {
        const char* name;
        const char* frame;
        InboundMessage expected;
    };
    // In these frames 021 is read as the recipient and 023, or the alphanumeric 027, as the
    // sender; status value 4 maps to delivered and 3 to failed, and the message id comes from 021
    // and 060 with the "+" dropped.
    const Vector vectors[] = {
        {"message with special combinations",
         "20:002\t021:4412\t023:0612345678\t033:_a\"_gd[x]\t060:141214031500\t00",
         {.sender = "0612345678", .recipient = "4412", .message = "äΔ[x]"}},
        {"parameters in another order, and no checksum",
         "20:002\t060:141214031500\t033:hi\t021:4412\t023:0612345678\t",
         {.sender = "0612345678", .recipient = "4412", .message = "hi"}},
        {"status report: delivered",
         "23:004\t021:0612345678\t023:1234\t060:141214031500\t061:4\t063:141214031612\t33",
         {.sender = "0612345678",
          .recipient = "1234",
          .flags = TELLINK_FLAG_IS_RECEIPT | TELLINK_FLAG_DELIVERED,
          .messageId = "0612345678:141214031500"}},
        {"status report: delivery failed, international destination",
         "23:004\t021:+0612345678\t023:1234\t060:141214031500\t061:3\t",
         {.sender = "+0612345678",
          .recipient = "1234",
          .flags = TELLINK_FLAG_IS_RECEIPT | TELLINK_FLAG_FAILED,
          .messageId = "0612345678:141214031500"}},
        {"UCS-2 message",
         "20:002\t021:4412\t023:0612345678\t030:8\t034:041F0440\t",
         {.sender = "0612345678", .recipient = "4412", .dataCoding = 8, .message = "Пр"}},
        {"binary message with UDH and an alphanumeric originator",
         "20:002\t021:4412\t027:Shop\t030:245\t032:0500030a0201\t034:01ff\t052:127\t",
         {.sender = "Shop",
          .recipient = "4412",
          .protocolId = 127,
          .dataCoding = 245,
          .udhHex = "0500030A0201",
          .message = "01FF",
          .binary = true}},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        std::string detail;
        // ReadInbound fills detail with the reason when it returns nullopt.
        const std::optional<InboundMessage> inbound = ReadInbound(decoded.message, &detail);
        ASSERT_TRUE(inbound.has_value()) << detail;
        EXPECT_EQ(inbound->sender, v.expected.sender);
        EXPECT_EQ(inbound->recipient, v.expected.recipient);
        EXPECT_EQ(inbound->protocolId, v.expected.protocolId);
        EXPECT_EQ(inbound->dataCoding, v.expected.dataCoding);
        EXPECT_EQ(inbound->udhHex, v.expected.udhHex);
        EXPECT_EQ(inbound->message, v.expected.message);
        EXPECT_EQ(inbound->flags, v.expected.flags);
        EXPECT_EQ(inbound->binary, v.expected.binary);
        EXPECT_EQ(inbound->messageId, v.expected.messageId);
    }
    // The id a submit response gives is the one its status reports carry.
    EXPECT_EQ(MessageIdOf("+0612345678", "141214031500"), "0612345678:141214031500");
    // Without a timestamp there is no id, rather than a bare "0612345678:".
    EXPECT_EQ(MessageIdOf("0612345678", ""), "");
}

TEST(CimdText, EveryCharacterOfTheAlphabetSurvivesTheTextForm) {
    struct Case {
        const char* utf8;
        const char* text;
    };
    const Case cases[] = {
        {"@£$¥èéùìòÇØøÅå", "_Oa_L-$_Y-_e`_e'_u`_i`_o`_C,_O/_o/_A*_a*"},
        {"Δ_ΦΓΛΩΠΨΣΘΞ", "_gd_--_gf_gg_gl_go_gp_gi_gs_gt_gx"},
        {"ÆæßÉ ¤¡ÄÖÑÜ§¿äöñüà", "_AE_ae_ss_E' _ox_!!_A\"_O\"_N~_U\"_so_??_a\"_o\"_n~_u\"_a`"},
        {"^{}\\[~]|€", "_XX_gl_XX(_XX)_XX/_XX<_XX=_XX>_XX_!!_XXe"},
        {"plain ASCII: 09 az AZ !\"#%&'()*+,-./:;<=>?\r\n",
         "plain ASCII: 09 az AZ !\"#%&'()*+,-./:;<=>?\r\n"},
    };
    // Every case is a round trip: encoding must give the text form and decoding that text must
    // give the original UTF-8 back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCimdText(c.utf8), c.text);
        EXPECT_EQ(CimdTextToUtf8(c.text), c.utf8);
    }
    // What the alphabet lacks becomes its look-alike; a raw "@" and an "_" that starts no
    // combination are read as they stand; the limit never splits a combination.
    EXPECT_EQ(Utf8ToCimdText("á"), "a");
    EXPECT_EQ(CimdTextToUtf8("a@b_zz_"), "a@b_zz_");
    // Read only: the quote's own combination, ASCII brackets as they stand, and an escape at the
    // very end.
    EXPECT_EQ(CimdTextToUtf8("_qq[x]{|}_XX"), "\"[x]{|}_XX");
    // With a limit of 3 the next "€" would add the four characters "_XXe", so the output stops at
    // "ab" rather than cut the combination.
    EXPECT_EQ(Utf8ToCimdText("ab€€", 3), "ab");
}

}  // namespace
}  // namespace msgrelay::tellink
