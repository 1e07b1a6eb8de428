// Frame vectors of every operation the library sends or reads. The expected frames were built
// by a separate script from the published framing rules (LEN = characters between STX and ETX,
// checksum = sum of the characters up to the last "/" modulo 256 in upper-case hex), not by this
// library; the alphanumeric OAdC "10412614190438AB4D" ("ALPHA@NUM") is the example of the
// protocol description.
#include <gtest/gtest.h>

#include <string>

#include "emilink/emilink.h"
#include "emilink/ucp_codec.h"
#include "emilink/ucp_messages.h"

namespace msgrelay::emilink {
namespace {

// Vectors are written as bodies and wrapped here, because Encode's output includes the STX and ETX
// delimiters.
std::string Framed(std::string_view body) {
    return std::string(1, kStx) + std::string(body) + std::string(1, kEtx);
}

struct SubmitVector {
    const char* name;
    SubmitRequest request;
    // The TRN to build with; it comes back as the first two digits of the frame, for example 3 as
    // "03".
    int trn;
    const char* frame;  // between STX and ETX
};

TEST(CodecVectors, SubmitShortMessageEncodesEveryMessageKind) {
    // Worked reading of the vectors: "Hello" goes out as IRA hex 48 65 6C 6C 6F with MT 3. The
    // leading "+" of a recipient is dropped. In the UCS-2 vector, the six letters give six
    // four-digit code units, and NB 96 is 6 × 16 bits. In the binary vector, "0102ff" is three
    // bytes, so NB is 24, the hex is upper-cased, and the UDH and DCS F5 go into XSer. In the
    // receipt vector, PID 64 is written as "0064", and 1139 sits where the alphanumeric vector has
    // 5039.
    const SubmitVector vectors[] = {
        {"GSM text as IRA hex, numeric sender",
         {.sender = "1234", .recipient = "0612345678", .message = "Hello"},
         3,
         "03/00074/O/51/0612345678/1234/////////////////3//48656C6C6F/////////////2A"},
        {"alphanumeric sender as OTOA 5039",
         {.sender = "ALPHA@NUM", .recipient = "+0612345678", .message = "Hi"},
         4,
         "04/00086/O/51/0612345678/10412614190438AB4D/////////////////3//4869////////5039/////92"},
        {"UCS-2 text as MT 4 with XSer DCS 08",
         {.sender = "1234", .recipient = "0612345678", .dataCoding = 8, .message = "Привет"},
         5,
         "05/00096/O/51/0612345678/1234/////////////////4/96/041F04400438043204350442//////////"
         "020108///57"},
        {"binary data with UDH and DCS in XSer",
         {.sender = "1234",
          .recipient = "0612345678",
          .dataCoding = 0xF5,
          .udhHex = "050003cc0201",
          .message = "0102ff",
          .binary = true},
         6,
         "06/00094/O/51/0612345678/1234/////////////////4/24/0102FF//////////0106050003CC02010201F5"
         "///16"},
        {"receipt requested with buffered reports, international sender, PID",
         {.sender = "+441234",
          .recipient = "0612345678",
          .protocolId = 64,
          .message = "ok",
          .flags = EMILINK_FLAG_RECEIPT,
          .enrouteReports = true},
         7,
         "07/00080/O/51/0612345678/441234//1//7////////0064/////3//6F6B////////1139/////42"},
    };
    for (const SubmitVector& v : vectors) {
        SCOPED_TRACE(v.name);
        // Status 0 means the request passed BuildSubmit's checks; on any other status, detail says
        // why.
        const BuiltSubmit built = BuildSubmit(v.request, v.trn);
        ASSERT_EQ(built.status, 0) << built.detail;
        EXPECT_EQ(Encode(built.message), Framed(v.frame));
        // And the frame reads back into the same fields.
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        EXPECT_EQ(decoded.message.fields, built.message.fields);
    }
}

TEST(CodecVectors, LoginAlertAndResultsEncodeAndDecode) {
    struct Vector {
        const char* name;
        UcpMessage message;
        const char* frame;
    };
    // The login password "secret" travels as its IRA hex 736563726574. The NACK's EC 7 is written
    // as the two digits "07". An ACK built with an empty SM keeps an empty field before the
    // checksum.
    const Vector vectors[] = {
        {"alert keep-alive", BuildAlert("+0612345678", 1), "01/00032/O/31/0612345678/0539/FE"},
        {"login with IRA-encoded password", BuildLogin("GATEWAY1", "secret", 2),
         "02/00055/O/60/GATEWAY1/6/5/1/736563726574//0100//////1E"},
        {"submit ACK with the id in SM", BuildAck(51, 3, "0612345678:141214031500"),
         "03/00043/R/51/A//0612345678:141214031500/36"},
        {"login NACK", BuildNack(60, 2, 7, "Authentication failure"),
         "02/00044/R/60/N/07/Authentication failure/D8"},
        {"alert ACK", BuildAck(31, 1, ""), "01/00019/R/31/A//6C"},
        {"deliver ACK", BuildAck(52, 10, "4412:141214031500"),
         "10/00037/R/52/A//4412:141214031500/F9"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Encode(v.message), Framed(v.frame));
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        // The fields are compared one by one, so a mismatch names the part that differs.
        EXPECT_EQ(decoded.message.ot, v.message.ot);
        EXPECT_EQ(decoded.message.variant, v.message.variant);
        EXPECT_EQ(decoded.message.trn, v.message.trn);
        EXPECT_EQ(decoded.message.fields, v.message.fields);
    }
}

// A positive result with nothing after the ACK field still decodes. Its LEN 00018 is exactly the
// 18 characters of the body, and the absent SM reads as an empty string rather than failing.
TEST(CodecVectors, ResultsWithoutTrailingFieldsArePadded) {
    // Some SMSCs end a positive result after ACK: "A/" and no SM.
    // Checksum computed by the script.
    const DecodeResult decoded = Decode("05/00018/R/31/A/40");
    ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
    EXPECT_EQ(decoded.message.variant, Variant::kAck);
    EXPECT_EQ(decoded.message.Get("SM"), "");
}

// A 52 or 53 frame together with the InboundMessage that ReadInbound should produce from it.
struct InboundVector {
    const char* name;
    const char* frame;
    InboundMessage expected;
};

TEST(CodecVectors, DeliverAndNotificationReadIntoCallbackTerms) {
    // In the 53 vectors, the digit after the SCTS decides the outcome flag: 0 gives DELIVERED, and
    // 2 (with reason 108) gives FAILED. In both, messageId is rebuilt as "recipient AdC:SCTS", the
    // same form as the SM of the submit ACK. Each 52 vector shows its text's hex form beside the
    // decoded text.
    const InboundVector vectors[] = {
        {"52 IRA text with a Latin letter, receipt requested",
         "10/00085/O/52/4412/0612345678//1//////////0000/141214031500////3//48E9/////////////18",
         {.sender = "0612345678",
          .recipient = "4412",
          .message = "Hé",
          .flags = EMILINK_FLAG_RECEIPT,
          .scts = "141214031500"}},
        {"52 UCS-2 with a concatenation UDH",
         "11/00112/O/52/4412/0612345678/////////////141214031500////4/48/0041043F00E9//////////"
         "01060500030A0201020108///70",
         {.sender = "0612345678",
          .recipient = "4412",
          .dataCoding = 8,
          .udhHex = "0500030A0201",
          .message = "Aпé",
          .scts = "141214031500"}},
        {"53 delivered",
         "12/00096/O/53/0612345678/1234/////////////141214031500/0/000/141214031612/3//6F6B//////"
         "///////4F",
         {.sender = "0612345678",
          .recipient = "1234",
          .message = "ok",
          .flags = EMILINK_FLAG_IS_RECEIPT | EMILINK_FLAG_DELIVERED,
          .messageId = "0612345678:141214031500",
          .scts = "141214031500"}},
        {"53 not delivered to an alphanumeric originator",
         "13/00110/O/53/0612345678/10412614190438AB4D/////////////141214031500/2/108/141214031612/"
         "3//////////5039/////28",
         {.sender = "0612345678",
          .recipient = "ALPHA@NUM",
          .flags = EMILINK_FLAG_IS_RECEIPT | EMILINK_FLAG_FAILED,
          .messageId = "0612345678:141214031500",
          .scts = "141214031500"}},
    };
    for (const InboundVector& v : vectors) {
        SCOPED_TRACE(v.name);
        const DecodeResult decoded = Decode(v.frame);
        ASSERT_EQ(decoded.status, DecodeStatus::kOk) << decoded.detail;
        std::string detail;
        // On failure ReadInbound returns no value and fills detail, which the ASSERT prints.
        const std::optional<InboundMessage> inbound = ReadInbound(decoded.message, &detail);
        ASSERT_TRUE(inbound.has_value()) << detail;
        // Each member is checked separately, so a failure names the field rather than the whole
        // struct.
        EXPECT_EQ(inbound->sender, v.expected.sender);
        EXPECT_EQ(inbound->recipient, v.expected.recipient);
        EXPECT_EQ(inbound->dataCoding, v.expected.dataCoding);
        EXPECT_EQ(inbound->udhHex, v.expected.udhHex);
        EXPECT_EQ(inbound->message, v.expected.message);
        EXPECT_EQ(inbound->flags, v.expected.flags);
        EXPECT_EQ(inbound->binary, v.expected.binary);
        EXPECT_EQ(inbound->messageId, v.expected.messageId);
        EXPECT_EQ(inbound->scts, v.expected.scts);
    }
}

TEST(CodecVectors, SubmitRefusesWhatItCannotSend) {
    struct Case {
        const char* name;
        SubmitRequest request;
        int status;
    };
    // 400 ASCII characters, which as IRA hex would take 800 characters in the Msg field.
    const std::string tooLong(400, 'x');
    const Case cases[] = {
        {"recipient with letters", {.recipient = "06abc", .message = "x"}, ec::kAdcInvalid},
        {"empty recipient", {.recipient = "", .message = "x"}, ec::kAdcInvalid},
        {"binary that is not hex",
         {.recipient = "1", .message = "0G", .binary = true},
         ec::kSyntaxError},
        {"UDH that is not hex",
         {.recipient = "1", .udhHex = "05000", .message = "x"},
         ec::kSyntaxError},
        {"text beyond the Msg field", {.recipient = "1", .message = tooLong}, ec::kMessageTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The TRN is irrelevant here; only the refusal status is compared.
        EXPECT_EQ(BuildSubmit(c.request, 0).status, c.status);
    }
}

TEST(CodecVectors, DescribeAndLogTextMaskThePassword) {
    const UcpMessage login = BuildLogin("GATEWAY1", "secret", 2);
    // Describe names the operation and lists the fields by name, with the password shown as ****.
    const std::string description = Describe(login);
    EXPECT_EQ(description,
              "O 60 session management TRN 02: OAdC=GATEWAY1 OTON=6 ONPI=5 STYP=1 "
              "PWD=**** VERS=0100");
    // Encode's result is dereferenced to get the frame text that gets masked.
    const std::string text = MaskedFrameText(*Encode(login));
    // Only the PWD field is replaced by ****. LEN 00055 and checksum 1E stay as encoded, and STX
    // and ETX are spelled out as <STX> and <ETX>.
    EXPECT_EQ(text, "<STX>02/00055/O/60/GATEWAY1/6/5/1/****//0100//////1E<ETX>");
    // A frame cut off inside the password is masked as far as it goes.
    EXPECT_EQ(MaskedFrameText(std::string("\x02") + "02/00055/O/60/GATEWAY1/6/5/1/7365"),
              "<STX>02/00055/O/60/GATEWAY1/6/5/1/****");
}

}  // namespace
}  // namespace msgrelay::emilink
