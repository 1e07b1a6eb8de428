// Inbound messages on an SMSC link: the body in the gateway's form under the route's receive
// settings, the port and concatenation TLVs as a built header, and the options text.
//
// Each test runs on its own MSGRELAY_HOME with the SMSGW.INI it writes. Packed septet vectors
// were worked out by hand (GSM 03.40: septets low bits first, (7 - udh % 7) % 7 fill bits after
// a header of udh octets); "hellohello" unpacked is the classic E8329BFD4697D9EC37.
#include "smpp/inbound_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "codec_test_hex.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/smpp_options.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kRoute = "SMPP - smsc1";

class InboundParserTest : public ::testing::Test {
protected:
    void SetUp() override { Settings(""); }
    void TearDown() override { SMSCMessageIdCloseAll(); }

    // SMSGW.INI with `routeKeys` in the route's section.
    void Settings(const std::string& routeKeys, const std::string& more = "") {
        testing::WriteFile(home_ / "SMSGW.INI", "[SMPP - smsc1]\r\n" + routeKeys + "\r\n" + more);
        RefreshOptionDefinitions();
    }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
};

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Pdu DeliverSm(const Bytes& shortMessage, uint8_t dataCoding = 0, uint8_t esmClass = 0) {
    Pdu pdu;
    pdu.header.command_id = command::kDeliverSm;
    pdu.header.sequence_number = 1;
    pdu.source_addr = "447700900123";
    pdu.destination_addr = "5000";
    pdu.esm_class = esmClass;
    pdu.data_coding = dataCoding;
    pdu.short_message = shortMessage;
    return pdu;
}

// The PDU's bytes with its TLVs appended as they stand: peers send lengths the codec would
// refuse to build (a one-octet sar_msg_ref_num, long subaddresses).
Bytes Build(const Pdu& pdu) {
    Pdu withoutTlvs = pdu;
    withoutTlvs.tlvs.clear();
    EncodeResult built = Encode(withoutTlvs);
    EXPECT_EQ(built.status, status::kOk);
    Bytes bytes = built.bytes;
    for (const Tlv& tlv : pdu.tlvs) {
        const auto length = static_cast<uint16_t>(tlv.value.size());
        bytes.insert(bytes.end(),
                     {static_cast<uint8_t>(tlv.tag >> 8), static_cast<uint8_t>(tlv.tag),
                      static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        bytes.insert(bytes.end(), tlv.value.begin(), tlv.value.end());
    }
    const auto total = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
    }
    return bytes;
}

InboundMessage Parse(const Pdu& pdu) {
    return ParseInboundMessage(kRoute, Build(pdu));
}

struct CodingCase {
    const char* what;
    std::string routeKeys;
    uint8_t esmClass;
    uint8_t dataCoding;
    Bytes body;
    uint8_t wantCoding;
    std::string wantUdh;
    std::string wantMessage;
    bool wantBinary;
};

TEST_F(InboundParserTest, BodyUnderTheReceiveSettings) {
    const Bytes helloPacked = {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37};
    const Bytes concat = {0x05, 0x00, 0x03, 0x01, 0x02, 0x01};  // 8-bit reference 1, segment 1 of 2
    auto withUdh = [&](const Bytes& rest) {
        Bytes body = concat;
        body.insert(body.end(), rest.begin(), rest.end());
        return body;
    };
    const CodingCase cases[] = {
        {"default alphabet", "", 0, 0, {'H', 'i', 0x00}, 0, "", "Hi@", false},
        {"IA5 read as default alphabet", "", 0, 1, AsBytes("Hi"), 0, "", "Hi", false},
        {"Latin-1 coding", "", 0, 3, AsBytes("caf\xE9"), 3, "", "caf\xC3\xA9", false},
        {"0xA4 without the euro rule", "", 0, 3, {0xA4}, 3, "", "\xC2\xA4", false},
        {"iso-8859-1 charset", "SMSCCharset=iso-8859-1", 0, 0, AsBytes("caf\xE9"), 3, "",
         "caf\xC3\xA9", false},
        {"iso-8859-15 euro on 0",
         "SMSCCharset=iso-8859-15",
         0,
         0,
         {0xA4},
         3,
         "",
         "\xE2\x82\xAC",
         false},
        {"iso-8859-15 euro on 3",
         "SMSCCharset=iso-8859-15",
         0,
         3,
         {0xA4},
         3,
         "",
         "\xE2\x82\xAC",
         false},
        {"Roman8 pound", "SMSCCharset=Roman8", 0, 0, {0xBB}, 0, "", "\xC2\xA3", false},
        {"Telstra C-cedilla", "SMSCCharset=Telstra", 0, 0, {0x80}, 0, "", "\xC3\x87", false},
        {"8-bit coding 2 becomes 4", "", 0, 2, {0x01, 0xFF}, 4, "", "01FF", true},
        {"UCS-2 as hex", "", 0, 8, {0x00, 0x41}, 8, "", "0041", true},
        {"class 0 text kept", "", 0, 0xF0, AsBytes("Hi"), 0xF0, "", "Hi", false},
        {"text override", "SMSCCharsetReceiveTextOverride=Yes", 0, 0xF0, AsBytes("Hi"), 0, "", "Hi",
         false},
        {"text class override", "TextDCSOverride=3", 0, 0, AsBytes("caf\xE9"), 3, "", "caf\xC3\xA9",
         false},
        {"unicode class override", "UnicodeDCSOverride=4", 0, 8, {0x00, 0x41}, 4, "", "0041", true},
        {"GSMPackReceive", "GSMPackReceive=Yes", 0, 0, helloPacked, 0, "", "hellohello", false},
        {"GSMPack with top bits", "GSMPack=Yes", 0, 0, helloPacked, 0, "", "hellohello", false},
        {"GSMPack without top bits", "GSMPack=Yes", 0, 0, AsBytes("Hi"), 0, "", "Hi", false},
        {"NullRemap", "NullRemap=7F", 0, 0, {'A', 0x7F}, 0, "", "A@", false},
        {"UDH, unpacked text repacked after it", "", 0x40, 0, withUdh(AsBytes("hellohello")), 0,
         "050003010201", "D06536FB8D2EB3D96F", true},
        {"UDH, already packed text kept", "", 0x40, 0, withUdh(helloPacked), 0, "050003010201",
         "E8329BFD4697D9EC37", true},
        {"UDH, Latin-1 repacked as GSM", "", 0x40, 3, withUdh({0xE9}), 3, "050003010201", "0A",
         true},
        {"UDH, 8-bit data", "", 0x40, 4, withUdh({0x80, 0x01}), 4, "050003010201", "8001", true},
        {"UDH longer than the message", "", 0x40, 4, {0x09, 0x00, 0x03}, 4, "", "090003", true},
    };
    for (const CodingCase& c : cases) {
        Settings(c.routeKeys);
        const InboundMessage got = Parse(DeliverSm(c.body, c.dataCoding, c.esmClass));
        EXPECT_EQ(got.dataCoding, c.wantCoding) << c.what;
        EXPECT_EQ(got.udhHex, c.wantUdh) << c.what;
        EXPECT_EQ(got.message, c.wantMessage) << c.what;
        EXPECT_EQ(got.binary, c.wantBinary) << c.what;
        EXPECT_EQ(got.flags, 0u) << c.what;
    }
}

struct TlvHeaderCase {
    const char* what;
    std::vector<Tlv> tlvs;
    uint8_t dataCoding;
    Bytes body;
    std::string wantUdh;
    std::string wantMessage;
};

TEST_F(InboundParserTest, PortAndConcatenationTlvsBecomeAHeader) {
    const Bytes hello = AsBytes("hellohello");
    const TlvHeaderCase cases[] = {
        {"ports",
         {MakeTlv16(tag::kSourcePort, 0x23F0), MakeTlv16(tag::kDestinationPort, 0x0B84)},
         0,
         hello,
         "0605040B8423F0",
         "E8329BFD4697D9EC37"},
        {"8-bit reference",
         {MakeTlvOctets(tag::kSarMsgRefNum, Bytes{0x12}), MakeTlv8(tag::kSarTotalSegments, 2),
          MakeTlv8(tag::kSarSegmentSeqnum, 1)},
         0,
         hello,
         "050003120201",
         "D06536FB8D2EB3D96F"},
        {"16-bit reference",
         {MakeTlv16(tag::kSarMsgRefNum, 0x1234), MakeTlv8(tag::kSarTotalSegments, 2),
          MakeTlv8(tag::kSarSegmentSeqnum, 1)},
         0,
         hello,
         "06080412340201",
         "E8329BFD4697D9EC37"},
        {"ports and binary data",
         {MakeTlv16(tag::kDestinationPort, 0x0B84)},
         4,
         {0x01, 0xFF},
         "0605040B840000",
         "01FF"},
        {"sequence 0 is no concatenation",
         {MakeTlv16(tag::kSarMsgRefNum, 7), MakeTlv8(tag::kSarTotalSegments, 2),
          MakeTlv8(tag::kSarSegmentSeqnum, 0)},
         0,
         AsBytes("Hi"),
         "",
         "Hi"},
    };
    for (const TlvHeaderCase& c : cases) {
        Pdu pdu = DeliverSm(c.body, c.dataCoding);
        pdu.tlvs = c.tlvs;
        const InboundMessage got = Parse(pdu);
        EXPECT_EQ(got.udhHex, c.wantUdh) << c.what;
        EXPECT_EQ(got.message, c.wantMessage) << c.what;
        EXPECT_EQ(got.binary, !c.wantUdh.empty()) << c.what;
    }
}

TEST_F(InboundParserTest, MessagePayloadWhenShortMessageIsEmpty) {
    Pdu pdu = DeliverSm({});
    pdu.tlvs = {MakeTlvOctets(tag::kMessagePayload, AsBytes("Payload text"))};
    EXPECT_EQ(Parse(pdu).message, "Payload text");

    // With a short_message the payload is not the body.
    pdu.short_message = AsBytes("Short");
    EXPECT_EQ(Parse(pdu).message, "Short");

    // data_sm carries its body only there.
    Pdu dataSm;
    dataSm.header.command_id = command::kDataSm;
    dataSm.source_addr = "123";
    dataSm.source_addr_ton = 1;
    dataSm.tlvs = {MakeTlvOctets(tag::kMessagePayload, AsBytes("via data-sm"))};
    const InboundMessage got = Parse(dataSm);
    EXPECT_EQ(got.message, "via data-sm");
    EXPECT_EQ(got.source, "+123");
}

TEST_F(InboundParserTest, FormsSmscsSendAreReadLeniently) {
    // A stray octet before the TLVs, a one-octet sar_msg_ref_num, a two-octet message_state
    // (read as the integer it holds) and a body cut short: each yields what it carries.
    for (const test::InboundForm& form : test::InboundForms()) {
        SCOPED_TRACE(form.name);
        const InboundMessage got = ParseInboundMessage(kRoute, test::Bytes(form.hex));
        EXPECT_EQ(got.source, form.source);
        EXPECT_EQ(got.destination, form.destination);
        EXPECT_EQ(got.message, form.message);
        EXPECT_EQ(got.udhHex, form.udhHex);
        EXPECT_EQ(got.binary, form.binary);
        EXPECT_EQ(got.flags, form.flags);
        EXPECT_EQ(got.receiptId, form.receiptId);
        // A receipt id the store does not know is passed on to be resolved later.
        EXPECT_EQ(got.options, form.receiptId.empty() ? "" : "ResolveReceiptID=Yes");
    }
}

TEST_F(InboundParserTest, AddressesFlagsAndOptions) {
    Pdu pdu = DeliverSm(AsBytes("Hi"));
    pdu.service_type = "CMT";
    pdu.source_addr_ton = 1;
    pdu.dest_addr_ton = 1;
    pdu.destination_addr = "+44123";  // already written with its "+"
    pdu.protocol_id = 0x40;
    pdu.registered_delivery = 0x11;  // low bits 1: a receipt is asked for
    pdu.tlvs = {Tlv{0x0501, {0x02}}, Tlv{0x1401, AsBytes("abc")}, Tlv{0x1402, {0x07}}};
    Settings("", "[SMPPOptions]\r\nmy_text=1401,String\r\n");
    InboundMessage got = Parse(pdu);
    EXPECT_EQ(got.source, "+447700900123");
    EXPECT_EQ(got.destination, "+44123");
    EXPECT_EQ(got.protocolId, 0x40);
    EXPECT_EQ(got.flags, 0x02u);
    // Built-in and defined options in TLV order; an undefined tag (0x1402) adds nothing.
    EXPECT_EQ(got.options, "SMPPOption_ussd_service_op=2; SMPPOption_my_text=abc; ServiceType=CMT");

    pdu.registered_delivery = 2;
    EXPECT_EQ(Parse(pdu).flags, 0x40u);

    // The options text stays within 249 characters: an item that does not fit is left out.
    pdu.tlvs = {Tlv{0x0202, Bytes(100, 0xAB)}, Tlv{0x0203, Bytes(100, 0xCD)}};
    got = Parse(pdu);
    std::string subaddress;
    for (int i = 0; i < 100; ++i) {
        subaddress += "AB";
    }
    EXPECT_EQ(got.options, "SMPPOption_source_subaddress=" + subaddress + "; ServiceType=CMT");
    EXPECT_LE(got.options.size(), 249u);
}

TEST_F(InboundParserTest, AStringOptionCannotAddAnItemOfItsOwn) {
    // ";" ends an item of the options text: a value that carried one would add an item the
    // gateway trusts ("RouteToLocalUser=" picks the account the message is handed to).
    Pdu pdu = DeliverSm(AsBytes("Hi"));
    pdu.tlvs = {Tlv{0x1401, AsBytes("a; RouteToLocalUser=mallory;ResolveReceiptID=Yes")}};
    Settings("", "[SMPPOptions]\r\nmy_text=1401,String\r\n");
    const InboundMessage got = Parse(pdu);
    EXPECT_EQ(got.options,
              "SMPPOption_my_text=a, RouteToLocalUser=mallory,ResolveReceiptID=Yes");
}

}  // namespace
}  // namespace msgrelay::smpp
