// TLV helpers (defined lengths, readers) and the field-by-field description.
#include <gtest/gtest.h>

#include "codec_test_hex.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_describe.h"
#include "smpp/pdu_tlv.h"

namespace msgrelay::smpp {
namespace {

using test::Bytes;
using test::Hex;

// Each row is checked three ways: CheckTlvLength accepts the helper's length, Encode writes
// exactly the expected wire bytes after the body, and Decode gives back a TLV equal to the one
// built.
TEST(TlvHelpers, BuildersWriteTheDefinedLength) {
    // Each row: a helper-built TLV and its bytes on the wire (tag, length, value, big-endian),
    // from the SMPP v3.4 optional parameter definitions.
    struct Case {
        Tlv tlv;
        const char* wire;
    };
    // The C-string helper counts the terminating NUL in the length: "7F" becomes value 37 46 00,
    // so its length field is 00 03.
    const Case cases[] = {
        {MakeTlv16(tag::kSarMsgRefNum, 0x1234), "02 0C 00 02 12 34"},
        {MakeTlv8(tag::kSarTotalSegments, 3), "02 0E 00 01 03"},
        {MakeTlv8(tag::kSarSegmentSeqnum, 1), "02 0F 00 01 01"},
        {MakeTlv8(tag::kScInterfaceVersion, 0x34), "02 10 00 01 34"},
        {MakeTlv16(tag::kSourcePort, 0x23F0), "02 0A 00 02 23 F0"},
        {MakeTlv16(tag::kDestinationPort, 0x0B84), "02 0B 00 02 0B 84"},
        {MakeTlv16(tag::kUserMessageReference, 0xFFFE), "02 04 00 02 FF FE"},
        {MakeTlv8(tag::kMessageState, 5), "04 27 00 01 05"},
        {MakeTlvCString(tag::kReceiptedMessageId, "7F"), "00 1E 00 03 37 46 00"},
        {MakeTlvOctets(tag::kMessagePayload, Bytes("C0FFEE")), "04 24 00 03 C0 FF EE"},
    };
    for (const Case& c : cases) {
        // The expected hex labels each failure, so a failing row can be told apart inside the
        // loop.
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(CheckTlvLength(c.tlv), status::kOk);
        // The TLV carried by a submit_sm: its bytes follow the 33-byte minimal PDU.
        Pdu pdu = test::WithHeader(0, command::kSubmitSm, 0, 1);
        pdu.tlvs.push_back(c.tlv);
        const EncodeResult encoded = Encode(pdu);
        ASSERT_EQ(encoded.status, status::kOk);
        // The offset 33 is the 16-byte header plus 17 octets of empty mandatory submit_sm fields,
        // so only the TLV's own bytes are compared.
        EXPECT_EQ(Hex({encoded.bytes.begin() + 33, encoded.bytes.end()}), c.wire);
        const DecodeResult decoded = Decode(encoded.bytes);
        ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete);
        ASSERT_EQ(decoded.pdu.tlvs.size(), 1u);
        // The round trip must keep the tag and the value octets unchanged, including the
        // C-string's NUL.
        EXPECT_EQ(decoded.pdu.tlvs[0], c.tlv);
    }
}

// The typed readers look a tag up in a decoded TLV list and give an empty optional when the tag is
// absent or its value has another width.
TEST(TlvHelpers, ReadersFromADecodedReceipt) {
    const DecodeResult receipt = Decode(Bytes(test::VectorNamed("deliver_sm receipt").hex));
    ASSERT_EQ(receipt.outcome, DecodeOutcome::kComplete);
    // In the SMPP esm_class, 0x04 marks an SMSC delivery receipt, which is why this vector carries
    // receipted_message_id and message_state.
    EXPECT_EQ(receipt.pdu.esm_class, 0x04);
    EXPECT_EQ(GetTlvCString(receipt.pdu.tlvs, tag::kReceiptedMessageId), "abc123");
    EXPECT_EQ(GetTlv8(receipt.pdu.tlvs, tag::kMessageState), 2);
    EXPECT_FALSE(GetTlv8(receipt.pdu.tlvs, tag::kSarTotalSegments).has_value());
    // A reader of the wrong width finds nothing rather than half a value.
    EXPECT_FALSE(GetTlv16(receipt.pdu.tlvs, tag::kMessageState).has_value());

    const DecodeResult data = Decode(Bytes(test::VectorNamed("data_sm").hex));
    ASSERT_EQ(data.outcome, DecodeOutcome::kComplete);
    // These are the same ports as in the builder table: 0x23F0 is 9200 and 0x0B84 is 2948.
    EXPECT_EQ(GetTlv16(data.pdu.tlvs, tag::kSourcePort), 9200);
    EXPECT_EQ(GetTlv16(data.pdu.tlvs, tag::kDestinationPort), 2948);
    // FindTlv returns a pointer into the list, or nullptr when the tag is not there, so the raw
    // value can be read without a typed reader.
    const Tlv* payload = FindTlv(data.pdu.tlvs, tag::kMessagePayload);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(Hex(payload->value), "01 02 03");
}

// A receipted_message_id value with no NUL is still read whole. The length check accepts it but
// rejects an empty value.
TEST(TlvHelpers, CStringReaderToleratesAMissingNul) {
    const std::vector<Tlv> tlvs = {Tlv{tag::kReceiptedMessageId, test::Octets("0A1B")}};
    EXPECT_EQ(GetTlvCString(tlvs, tag::kReceiptedMessageId), "0A1B");
    EXPECT_EQ(CheckTlvLength(tlvs[0]), status::kOk);
    EXPECT_EQ(CheckTlvLength(Tlv{tag::kReceiptedMessageId, {}}), status::kInvParLen);
}

TEST(PduDescribe, BindTransmitterFieldByFieldWithThePasswordMasked) {
    const DecodeResult bind = Decode(Bytes(test::BindTransmitter().hex));
    ASSERT_EQ(bind.outcome, DecodeOutcome::kComplete);
    // Describe writes a header line, then one line per mandatory field in wire order. C-strings
    // are quoted, octets are shown as 0xNN, and the password is always eight asterisks whatever
    // its length.
    EXPECT_EQ(Describe(bind.pdu),
              "bind_transmitter (0x00000002) status 0x00000000 sequence 1\n"
              "system_id: \"smppclient1\"\n"
              "password: ********\n"
              "system_type: \"\"\n"
              "interface_version: 0x34\n"
              "addr_ton: 0x00\n"
              "addr_npi: 0x00\n"
              "address_range: \"\"");
}

TEST(PduDescribe, ReceiptShowsMessageAndTlvs) {
    const DecodeResult receipt = Decode(Bytes(test::VectorNamed("deliver_sm receipt").hex));
    ASSERT_EQ(receipt.outcome, DecodeOutcome::kComplete);
    // The lines are looked up as substrings, so the test does not depend on every field of the
    // receipt's description.
    const std::string text = Describe(receipt.pdu);
    EXPECT_NE(text.find("deliver_sm (0x00000005) status 0x00000000 sequence 16\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nesm_class: 0x04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsource_addr: \"447700900002\"\n"), std::string::npos) << text;
    // short_message shows its sm_length and then its octets in hex; only the first three octets
    // are matched.
    EXPECT_NE(text.find("\nshort_message: sm_length 22, 69 64 3A"), std::string::npos) << text;
    // The TLV length 7 is the six characters of "abc123" plus the NUL, while the text shows the
    // string without it.
    EXPECT_NE(text.find("\ntlv receipted_message_id (0x001E) length 7: \"abc123\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntlv message_state (0x0427) length 1: 02"), std::string::npos) << text;
}

// An unknown command id or tag is named "unknown" with its hex value. A command with no known body
// gets only its header line and its TLVs.
TEST(PduDescribe, UnknownCommandAndControlCharacters) {
    Pdu pdu = test::WithHeader(0, 0x00000099, 0, 4);
    pdu.tlvs.push_back(Tlv{0x1400, {0xAB}});
    EXPECT_EQ(Describe(pdu),
              "unknown (0x00000099) status 0x00000000 sequence 4\n"
              "tlv unknown (0x1400) length 1: AB");
    Pdu resp = test::WithHeader(0, command::kSubmitSmResp, 0, 1);
    resp.message_id = "a\"\x01";
    // Both the quote (0x22) and the control character 0x01 are escaped as \xNN inside the quoted
    // value, so the description stays on one line.
    EXPECT_EQ(Describe(resp),
              "submit_sm_resp (0x80000004) status 0x00000000 sequence 1\n"
              "message_id: \"a\\x22\\x01\"");
}

TEST(PduDescribe, DescribeBytesForEachOutcome) {
    // The first line gives the byte count and every octet in hex, and the second line describes
    // what Decode made of them.
    EXPECT_EQ(DescribeBytes(Bytes("00000010 00000015 00000000 00000001")),
              "16 bytes: 00 00 00 10 00 00 00 15 00 00 00 00 00 00 00 01\n"
              "enquire_link (0x00000015) status 0x00000000 sequence 1");
    // A command_length of 0x0F is below the 16-byte header, so the PDU is reported as malformed
    // with the decode status.
    EXPECT_EQ(DescribeBytes(Bytes("0000000F 00")),
              "5 bytes: 00 00 00 0F 00\nmalformed, status 0x00000002");
    // A command_length of 16 with only 5 bytes present is incomplete, not malformed.
    EXPECT_EQ(DescribeBytes(Bytes("00000010 00")), "5 bytes: 00 00 00 10 00\nincomplete");
}

TEST(PduDescribe, DescribeBytesMasksThePasswordOctets) {
    // bind_transmitter: the 8 octets of "password" sit at offsets 28..35, after the header (16)
    // and "smppclient1" with its NUL (12); the NUL at 36 stays visible.
    const std::string bind = DescribeBytes(Bytes(test::BindTransmitter().hex));
    EXPECT_EQ(bind.substr(0, bind.find('\n')),
              "42 bytes: 00 00 00 2A 00 00 00 02 00 00 00 00 00 00 00 01"
              " 73 6D 70 70 63 6C 69 65 6E 74 31 00 ** ** ** ** ** ** ** ** 00 00 34 00 00 00");
    // None of the password's octets may show in hex anywhere in the text.
    EXPECT_EQ(bind.find("70 61 73 73"), std::string::npos);
    EXPECT_NE(bind.find("\npassword: ********\n"), std::string::npos) << bind;

    // Cut off inside the password (command_length still 42): the octets there are masked and
    // the description says incomplete.
    const std::vector<uint8_t> whole = Bytes(test::BindTransmitter().hex);
    // Thirty-one bytes end three octets into the password (28 + 3), so exactly three asterisks
    // appear before "incomplete".
    const std::string cut = DescribeBytes({whole.data(), 31});
    EXPECT_EQ(cut,
              "31 bytes: 00 00 00 2A 00 00 00 02 00 00 00 00 00 00 00 01"
              " 73 6D 70 70 63 6C 69 65 6E 74 31 00 ** ** **\nincomplete");

    // outbind carries a password too; a submit_sm has none and is shown whole.
    const std::string outbind = DescribeBytes(Bytes(test::VectorNamed("outbind").hex));
    // The two password octets between the system_id's NUL and the password's own NUL are masked.
    EXPECT_NE(outbind.find("73 6D 73 63 00 ** ** 00"), std::string::npos) << outbind;
    const std::string submit = DescribeBytes(Bytes(test::VectorNamed("submit_sm").hex));
    EXPECT_EQ(submit.find("**"), std::string::npos) << submit;
    // The hex line ends with the submit_sm's message and TLV octets unmasked, followed directly by
    // its description.
    EXPECT_NE(submit.find("05 48 65 6C 6C 6F 02 04 00 02 01 02\nsubmit_sm"), std::string::npos)
        << submit;
}

}  // namespace
}  // namespace msgrelay::smpp
