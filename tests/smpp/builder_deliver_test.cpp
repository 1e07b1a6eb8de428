// deliver_sm built for a client of the gateway's SMPP server, from the [SMPP] settings: body
// forms, the 254-octet limit of sm_length, receipts with their state word, the route TLV and
// option items.
#include <gtest/gtest.h>

#include "smpp/data_coding.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdulink.h"
#include "smpp/smpp_options.h"
#include "smpp/submit_builder.h"
#include "support/test_support.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;

// A text message from an international number with "+" to a short number. The tests expect the
// source written without the "+".
OutboundMessage Text(std::string text, int dataCoding = 0) {
    OutboundMessage message;
    message.source = "+447700900123";
    message.destination = "5000";
    message.dataCoding = dataCoding;
    message.message = std::move(text);
    return message;
}

// The message field holds the user data as hex, and udhHex holds the header.
OutboundMessage Binary(std::string udhHex, std::string messageHex, int dataCoding) {
    OutboundMessage message = Text(std::move(messageHex), dataCoding);
    message.udhHex = std::move(udhHex);
    message.binary = true;
    return message;
}

class DeliverBuilderTest : public ::testing::Test {
protected:
    // Each test starts from an empty [SMPP] section, so settings from an earlier test do not carry
    // over.
    void SetUp() override { Settings(""); }

    void Settings(const std::string& smppKeys, const std::string& more = "") {
        // The text after the [SMPP] keys is written as given, so `more` must begin with its own
        // section header, as "[SMSGW]" does below.
        testing::WriteFile(home_ / "SMSGW.INI", "[SMPP]\r\n" + smppKeys + "\r\n" + more);
        // Reloading after each write makes the option definitions follow the file just written.
        RefreshOptionDefinitions();
    }

    // Builds for the client "client1" and runs the PDU through Encode and Decode, so the checks
    // see what a client reads off the wire. EXPECT is used rather than ASSERT because ASSERT works
    // only in functions that return void.
    static Pdu Wire(const OutboundMessage& message) {
        const BuiltPdu built = BuildDeliverPdu("client1", message);
        EXPECT_EQ(built.status, status::kOk);
        const EncodeResult encoded = Encode(built.pdu);
        EXPECT_EQ(encoded.status, status::kOk);
        const DecodeResult decoded = Decode(encoded.bytes);
        EXPECT_EQ(decoded.outcome, DecodeOutcome::kComplete);
        return decoded.pdu;
    }

    TempDir home_;
    // This must stay declared after home_: members are initialised in declaration order, and this
    // one reads home_.Path().
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
};

TEST_F(DeliverBuilderTest, HeaderFieldsFromTheServerSettings) {
    // DefaultPID is read as hex, so 40 becomes protocol_id 0x40.
    Settings("ValidityPeriod=000001000000000R\r\nDestTON=2\r\nDefaultPID=40");
    OutboundMessage message = Text("hi");
    // The Validity item is not used for deliver_sm. The period below is the ValidityPeriod
    // setting, not the two days that "2D" gives for submit_sm.
    message.options = "ServiceType=abc; Validity=2D";
    message.flags = PDULINK_FLAG_REPLY_PATH | PDULINK_FLAG_RECEIPT;
    const Pdu pdu = Wire(message);
    EXPECT_EQ(pdu.header.command_id, command::kDeliverSm);
    EXPECT_EQ(pdu.service_type, "abc");
    // The source goes without its "+" and with number type 1, while DestTON sets the destination's
    // type to 2.
    EXPECT_EQ(pdu.source_addr, "447700900123");
    EXPECT_EQ(pdu.source_addr_ton, 1);
    EXPECT_EQ(pdu.dest_addr_ton, 2);
    EXPECT_EQ(pdu.dest_addr_npi, 1);
    // The reply path flag gives esm_class 0x80, and the receipt flag gives registered_delivery 1.
    EXPECT_EQ(pdu.esm_class, 0x80);
    EXPECT_EQ(pdu.protocol_id, 0x40);
    EXPECT_EQ(pdu.validity_period, "000001000000000R");
    EXPECT_EQ(pdu.registered_delivery, 1);
    EXPECT_EQ(pdu.short_message, (Bytes{'h', 'i'}));

    // A WAP service type is not passed on to clients; service_type stays empty.
    message.options = "ServiceType=WAP";
    EXPECT_EQ(Wire(message).service_type, "");
}

TEST_F(DeliverBuilderTest, BodiesOverSmLengthGoAsMessagePayload) {
    // 254 octets is the most sm_length allows, so this body stays in short_message, while 300
    // octets go as message_payload.
    const Pdu fits = Wire(Text(std::string(254, 'a')));
    EXPECT_EQ(fits.short_message.size(), 254u);

    const Pdu text = Wire(Text(std::string(300, 'a')));
    EXPECT_TRUE(text.short_message.empty());
    ASSERT_NE(FindTlv(text.tlvs, tag::kMessagePayload), nullptr);
    EXPECT_EQ(FindTlv(text.tlvs, tag::kMessagePayload)->value, Bytes(300, 'a'));

    // The 6-octet header plus 250 data octets make 256, over 254. The payload carries both, and
    // esm_class keeps 0x40 to flag the header inside it.
    const Pdu binary = Wire(Binary("050003CC0201", std::string(2 * 250, 'B'), 0xF5));
    EXPECT_TRUE(binary.short_message.empty());
    EXPECT_EQ(binary.esm_class, 0x40);
    EXPECT_EQ(FindTlv(binary.tlvs, tag::kMessagePayload)->value.size(), 256u);
}

TEST_F(DeliverBuilderTest, SevenBitBinaryUnpackedUnlessLongSmsPacked) {
    const std::string packed = textcodec::PackSeptetsHex("Hi\x05", 6);  // "Hi" + e-acute
    // Packed septets reach clients unpacked, one octet each after the header, so "Hi" and septet
    // 0x05 become 'H', 'i', 0x05.
    EXPECT_EQ(Wire(Binary("050003CC0201", packed, 0)).short_message,
              (Bytes{0x05, 0x00, 0x03, 0xCC, 0x02, 0x01, 'H', 'i', 0x05}));

    Settings("SMSCCharset=iso-8859-1");
    // With iso-8859-1 the septet 0x05 becomes 0xE9, and data_coding becomes 3.
    const Pdu latin1 = Wire(Binary("050003CC0201", packed, 0));
    EXPECT_EQ(latin1.short_message, (Bytes{0x05, 0x00, 0x03, 0xCC, 0x02, 0x01, 'H', 'i', 0xE9}));
    EXPECT_EQ(latin1.data_coding, 3);

    // LongSMSPacked keeps the packed user data exactly as given, behind the header.
    Settings("LongSMSPacked=Yes");
    const Bytes body = Wire(Binary("050003CC0201", packed, 0)).short_message;
    EXPECT_EQ(ToHex(body.data(), body.size()), "050003CC0201" + packed);
}

TEST_F(DeliverBuilderTest, TextForms) {
    Settings("GSMPack=Yes");
    EXPECT_EQ(Wire(Text("hello")).short_message, (Bytes{0xE8, 0x32, 0x9B, 0xFD, 0x06}));
    Settings("SMSCCharset=iso-8859-1");
    // The UTF-8 é and euro sign become 0xE9 and 0x80.
    EXPECT_EQ(Wire(Text("\xC3\xA9\xE2\x82\xAC")).short_message, (Bytes{0xE9, 0x80}));
    Settings("SMSCCharset=IA5");
    // IA5 sets data_coding to 1.
    EXPECT_EQ(Wire(Text("@")).data_coding, 1);
    Settings("SMSCCharset=Telstra\r\nNullRemap=7F");  // neither applies towards clients
    EXPECT_EQ(Wire(Text("@_")).short_message, (Bytes{0x00, 0x11}));
}

TEST_F(DeliverBuilderTest, PortsAndSegmentsAsTlvsWithUseTlv) {
    Settings("UseTLV=Yes");
    // The header holds a port element and a concatenation element, and with UseTLV both become
    // TLVs. No header is left, so esm_class is 0 and the data goes as message_payload.
    const Pdu pdu = Wire(Binary("0B05040B8423F00003CC0201", "0102", 0xF5));
    EXPECT_TRUE(pdu.short_message.empty());
    EXPECT_EQ(pdu.esm_class, 0);
    EXPECT_EQ(GetTlv16(pdu.tlvs, tag::kDestinationPort), 0x0B84);
    EXPECT_EQ(GetTlv16(pdu.tlvs, tag::kSourcePort), 0x23F0);
    EXPECT_EQ(GetTlv8(pdu.tlvs, tag::kSarTotalSegments), 2);
    EXPECT_EQ(FindTlv(pdu.tlvs, tag::kMessagePayload)->value, (Bytes{0x01, 0x02}));
}

TEST_F(DeliverBuilderTest, ReceiptStateFromTheStatWord) {
    struct Case {
        const char* text;
        unsigned stateFlag;
        std::optional<uint8_t> state;
    };
    // A state word the code knows sets message_state: UNDELIV 5, DELIVRD 2, enroute (in any case)
    // 1, EXPIRED 3, DELETED 4, ACCEPTD 6, UNKNOWN 7, REJECTD 8. An unknown word, or no word, falls
    // back to the flag: enroute 1, failed 5, delivered 2. With no state flag there is no
    // message_state.
    const Case cases[] = {
        {"id:1 sub:001 dlvrd:000 stat:UNDELIV err:001", PDULINK_FLAG_FAILED, 5},
        {"id:1 dlvrd:001 stat:DELIVRD", PDULINK_FLAG_DELIVERED, 2},
        {"id:1 stat:enroute", PDULINK_FLAG_ENROUTE, 1},
        {"id:1 stat:EXPIRED", PDULINK_FLAG_FAILED, 3},
        {"id:1 stat:DELETED", PDULINK_FLAG_FAILED, 4},
        {"id:1 stat:ACCEPTD", PDULINK_FLAG_DELIVERED, 6},
        {"id:1 stat:UNKNOWN", PDULINK_FLAG_FAILED, 7},
        {"id:1 stat:REJECTD", PDULINK_FLAG_FAILED, 8},
        {"id:1 stat:OTHER", PDULINK_FLAG_ENROUTE, 1},
        {"id:1 stat:OTHER", PDULINK_FLAG_FAILED, 5},
        {"no state word", PDULINK_FLAG_DELIVERED, 2},
        {"id:1 stat:DELIVRD", 0, std::nullopt},  // no state flag, no message_state
    };
    for (const Case& c : cases) {
        OutboundMessage message = Text(c.text);
        message.flags = PDULINK_FLAG_IS_RECEIPT | c.stateFlag;
        message.receiptedMessageId = "gw-42";
        const Pdu pdu = Wire(message);
        // esm_class 0x04 marks every one of these PDUs as a delivery receipt, whatever its state.
        EXPECT_EQ(pdu.esm_class, 0x04) << c.text;
        EXPECT_EQ(GetTlv8(pdu.tlvs, tag::kMessageState), c.state) << c.text;
        EXPECT_EQ(GetTlvCString(pdu.tlvs, tag::kReceiptedMessageId), "gw-42");
    }
    // IgnoreReceiptedMessageID in [SMSGW] drops only the receipted id; message_state is still
    // sent.
    Settings("", "[SMSGW]\r\nIgnoreReceiptedMessageID=Yes\r\n");
    OutboundMessage message = Text("id:1 stat:DELIVRD");
    message.flags = PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED;
    message.receiptedMessageId = "gw-42";
    const Pdu pdu = Wire(message);
    EXPECT_EQ(FindTlv(pdu.tlvs, tag::kReceiptedMessageId), nullptr);
    EXPECT_EQ(GetTlv8(pdu.tlvs, tag::kMessageState), 2);
}

TEST_F(DeliverBuilderTest, RouteInfoAndOptionItems) {
    // SMSCRouteTLV gives, in hex, the tag 0x1400 that carries the message's SMSCRouteInfo. billing
    // is defined as a String with no length.
    Settings("SMSCRouteTLV=1400\r\nDefaultSMPPOptions=ussd_service_op=9",
             "[SMPPOptions]\r\nbilling=1500,String\r\n");
    OutboundMessage message = Text("x");
    message.options = "SMSCRouteInfo=route-a; SMPPOption_billing=b1";
    const Pdu pdu = Wire(message);
    ASSERT_EQ(pdu.tlvs.size(), 2u);  // the route's default options are not for clients
    // The route info comes first and ends with a NUL. The billing String, having no length,
    // carries no NUL.
    EXPECT_EQ(pdu.tlvs[0], (Tlv{0x1400, {'r', 'o', 'u', 't', 'e', '-', 'a', 0}}));
    EXPECT_EQ(pdu.tlvs[1], (Tlv{0x1500, {'b', '1'}}));

    // Without SMSCRouteTLV, the same options leave only the billing TLV; the SMSCRouteInfo item
    // alone makes none.
    Settings("", "[SMPPOptions]\r\nbilling=1500,String\r\n");
    const Pdu withoutRouteTag = Wire(message);  // no SMSCRouteTLV, no route TLV
    ASSERT_EQ(withoutRouteTag.tlvs.size(), 1u);
    EXPECT_EQ(withoutRouteTag.tlvs[0].tag, 0x1500);
}

}  // namespace
}  // namespace msgrelay::smpp
