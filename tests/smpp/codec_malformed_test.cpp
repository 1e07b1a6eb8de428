// Input that must not decode: lengths out of range, truncations at every offset, fields over
// their maximum, short messages and TLVs that run past the PDU, unknown commands; and values
// that Encode must refuse. Expected statuses are the SMPP v3.4 command_status codes the field
// table assigns (pdu_table.cpp), worked out by hand per offset for the submit_sm vector.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codec_test_hex.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"

namespace msgrelay::smpp {
namespace {

using test::AllVectors;
using test::Bytes;
using test::Hex;

// The first `length` bytes of `bytes` with command_length rewritten to `length`.
std::vector<uint8_t> CutTo(const std::vector<uint8_t>& bytes, size_t length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
    cut[0] = static_cast<uint8_t>(length >> 24);
    cut[1] = static_cast<uint8_t>(length >> 16);
    cut[2] = static_cast<uint8_t>(length >> 8);
    cut[3] = static_cast<uint8_t>(length);
    return cut;
}

TEST(PduTruncation, EveryPrefixNeedsMore) {
    for (const auto& vector : AllVectors()) {
        SCOPED_TRACE(vector.name);
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + cut);
            const DecodeResult result = Decode(prefix);
            EXPECT_EQ(result.outcome, DecodeOutcome::kNeedMore);
            EXPECT_EQ(result.bytesUsed, 0u);
        }
    }
}

TEST(PduTruncation, ShortenedLengthIsMalformedOrAnExactShorterPdu) {
    // With command_length cut to every offset inside the body, the PDU either decodes to a
    // record that encodes back to exactly those bytes (the cut fell on a TLV boundary or a
    // refused response's empty body), or is malformed with a status and skipped whole.
    for (const auto& vector : AllVectors()) {
        SCOPED_TRACE(vector.name);
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        for (size_t cut = kHeaderSize; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::vector<uint8_t> shorter = CutTo(bytes, cut);
            const DecodeResult result = Decode(shorter);
            ASSERT_NE(result.outcome, DecodeOutcome::kNeedMore);
            EXPECT_EQ(result.bytesUsed, cut);
            EXPECT_EQ(result.pdu.header.sequence_number, vector.pdu.header.sequence_number);
            if (result.outcome == DecodeOutcome::kMalformed) {
                EXPECT_NE(result.status, status::kOk);
            } else {
                EXPECT_EQ(Hex(Encode(result.pdu).bytes), Hex(shorter));
            }
        }
    }
}

TEST(PduTruncation, SubmitSmCutAtEachFieldReportsThatField) {
    // Offsets in the submit_sm vector: 16 service_type, 17/18 source TON/NPI, 19..31
    // source_addr, 32/33 destination TON/NPI, 34..46 destination_addr, 47 esm_class,
    // 48 protocol_id, 49 priority_flag, 50 schedule_delivery_time, 51 validity_period,
    // 52 registered_delivery, 53 replace_if_present_flag, 54 data_coding, 55 sm_default_msg_id,
    // 56 sm_length, 57..61 "Hello", 62..67 the TLV.
    struct Case {
        size_t cut;
        uint32_t expected;
    };
    const Case cases[] = {
        {16, status::kInvSerTyp},       {17, status::kInvSrcTon},
        {18, status::kInvSrcNpi},       {19, status::kInvSrcAdr},
        {25, status::kInvSrcAdr},       {31, status::kInvSrcAdr},
        {32, status::kInvDstTon},       {33, status::kInvDstNpi},
        {34, status::kInvDstAdr},       {46, status::kInvDstAdr},
        {47, status::kInvEsmClass},     {48, status::kInvCmdLen},
        {49, status::kInvPrtFlg},       {50, status::kInvSched},
        {51, status::kInvExpiry},       {52, status::kInvRegDlvFlg},
        {53, status::kInvRepFlag},      {54, status::kInvCmdLen},
        {55, status::kInvDftMsgId},     {56, status::kInvMsgLen},
        {57, status::kInvMsgLen},       {61, status::kInvMsgLen},
        {63, status::kInvOptParStream}, {65, status::kInvOptParStream},
        {66, status::kInvOptParStream}, {67, status::kInvOptParStream},
    };
    const std::vector<uint8_t> bytes = Bytes(test::VectorNamed("submit_sm").hex);
    ASSERT_EQ(bytes.size(), 68u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        const DecodeResult result = Decode(CutTo(bytes, c.cut));
        ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
        EXPECT_EQ(result.status, c.expected);
    }
    // Cut right after the short message: a complete submit_sm without its TLV.
    const DecodeResult whole = Decode(CutTo(bytes, 62));
    ASSERT_EQ(whole.outcome, DecodeOutcome::kComplete);
    EXPECT_TRUE(whole.pdu.tlvs.empty());
    EXPECT_EQ(whole.pdu.short_message, test::Octets("Hello"));
}

TEST(PduLength, CommandLengthLimits) {
    // 15: below the header. 4097: above the 4096-byte PDU buffer. Both are refused with
    // ESME_RINVCMDLEN as soon as the four length bytes are in, and nothing is consumed.
    for (const char* hex : {"0000000F", "0000000F 00000015 00000000 00000001", "00001001",
                            "00001001 00000004 00000000 00000002", "00000000", "FFFFFFFF"}) {
        SCOPED_TRACE(hex);
        const DecodeResult result = Decode(Bytes(hex));
        ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
        EXPECT_EQ(result.status, status::kInvCmdLen);
        EXPECT_EQ(result.bytesUsed, 0u);
    }
    // With the whole header there, its sequence_number is kept for the generic_nack.
    EXPECT_EQ(Decode(Bytes("0000000F 00000015 00000000 0000002A")).pdu.header.sequence_number,
              0x2Au);
    // 16 is the smallest PDU.
    EXPECT_EQ(Decode(Bytes("00000010 00000015 00000000 00000001")).outcome,
              DecodeOutcome::kComplete);
}

// A submit_sm with every mandatory field empty (33 bytes) and a message_payload of `payload`
// octets: 33 + 4 + payload bytes in all.
Pdu SubmitWithPayload(size_t payload) {
    Pdu pdu = test::WithHeader(0, command::kSubmitSm, 0, 3);
    pdu.tlvs.push_back(MakeTlvOctets(tag::kMessagePayload, std::vector<uint8_t>(payload, 0x41)));
    return pdu;
}

TEST(PduLength, LargestPduIs4096Bytes) {
    const EncodeResult largest = Encode(SubmitWithPayload(4096 - 37));
    ASSERT_EQ(largest.status, status::kOk);
    ASSERT_EQ(largest.bytes.size(), 4096u);
    EXPECT_EQ(Hex({largest.bytes.begin(), largest.bytes.begin() + 4}), "00 00 10 00");
    const DecodeResult decoded = Decode(largest.bytes);
    ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete);
    EXPECT_EQ(decoded.bytesUsed, 4096u);
    ASSERT_EQ(decoded.pdu.tlvs.size(), 1u);
    EXPECT_EQ(decoded.pdu.tlvs[0].value.size(), 4096u - 37);

    const EncodeResult over = Encode(SubmitWithPayload(4096 - 36));
    EXPECT_EQ(over.status, status::kInvCmdLen);
    EXPECT_TRUE(over.bytes.empty());

    // The same 4097 bytes with their true length are refused on decode.
    std::vector<uint8_t> bytes = largest.bytes;
    bytes.push_back(0x41);
    bytes[2] = 0x10;
    bytes[3] = 0x01;
    EXPECT_EQ(Decode(bytes).status, status::kInvCmdLen);
}

TEST(PduLength, HeaderOnlyCommandWithABody) {
    const DecodeResult result = Decode(Bytes("00000011 00000015 00000000 00000001 00"));
    ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(result.status, status::kInvCmdLen);
    EXPECT_EQ(result.bytesUsed, 17u);
}

TEST(PduCommand, UnknownCommandIsSkippedWholeWithInvalidCommandId) {
    const DecodeResult result =
        Decode(Bytes("00000014 00000099 00000000 0000000C 01020304 00000010"));
    ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(result.status, status::kInvCmdId);
    EXPECT_EQ(result.bytesUsed, 20u);
    EXPECT_EQ(result.pdu.header.sequence_number, 0x0Cu);
    EXPECT_EQ(result.pdu.header.command_id, 0x99u);
}

TEST(PduFields, OversizeCStringOnDecode) {
    struct Case {
        const char* name;
        const char* hex;
        uint32_t expected;
    };
    const Case cases[] = {
        // system_id of 16 characters: the NUL is inside the PDU but past the 16-octet maximum.
        {"system_id 16",
         "00000029 00000002 00000000 00000001 41414141414141414141414141414141 00"
         " 707700 00 34 00 00 00",
         status::kInvSysId},
        // password of 9 characters.
        {"password 9",
         "00000021 00000002 00000000 00000001 6100 414141414141414141 00 00 34 00 00"
         " 00",
         status::kInvPaswd},
        // system_id without any NUL before the end of the PDU.
        {"system_id unterminated", "00000013 00000002 00000000 00000001 414141", status::kInvSysId},
        // submit_sm source_addr of 21 digits.
        {"source_addr 21",
         "00000037 00000004 00000000 00000001 00 01 01 313233343536373839303132333435363738393031"
         " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         status::kInvSrcAdr},
        // submit_sm_resp message_id of 65 characters (max 64 and the NUL).
        {"message_id 65",
         "00000052 80000004 00000000 00000001"
         " 4141414141414141414141414141414141414141414141414141414141414141"
         " 4141414141414141414141414141414141414141414141414141414141414141 41 00",
         status::kInvMsgId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Bytes(c.hex);
        ASSERT_EQ(bytes.size(), (size_t{bytes[2]} << 8) | bytes[3]);
        const DecodeResult result = Decode(bytes);
        ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
        EXPECT_EQ(result.status, c.expected);
    }
}

TEST(PduFields, DataSmAcceptsLongerAddresses) {
    // 64 digits are too long for submit_sm (21) but fit data_sm (65).
    Pdu data = test::WithHeader(0, command::kDataSm, 0, 1);
    data.source_addr = std::string(64, '7');
    const EncodeResult encoded = Encode(data);
    ASSERT_EQ(encoded.status, status::kOk);
    const DecodeResult decoded = Decode(encoded.bytes);
    ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete);
    EXPECT_EQ(decoded.pdu.source_addr, data.source_addr);

    data.source_addr.push_back('7');
    EXPECT_EQ(Encode(data).status, status::kInvSrcAdr);
    Pdu submit = test::WithHeader(0, command::kSubmitSm, 0, 1);
    submit.source_addr = std::string(20, '7');
    EXPECT_EQ(Encode(submit).status, status::kOk);
    submit.source_addr.push_back('7');
    EXPECT_EQ(Encode(submit).status, status::kInvSrcAdr);
}

TEST(PduFields, EncodeRefusesEachFieldOverItsMaximum) {
    // Each field set to its maximum without the NUL (one octet too long), and one shorter
    // (which must encode).
    struct Case {
        const char* name;
        uint32_t commandId;
        std::string Pdu::*member;
        size_t maxOctets;
        uint32_t expected;
    };
    const Case cases[] = {
        {"system_id", command::kBindTransmitter, &Pdu::system_id, 16, status::kInvSysId},
        {"password", command::kBindTransmitter, &Pdu::password, 9, status::kInvPaswd},
        {"system_type", command::kBindReceiver, &Pdu::system_type, 13, status::kInvSysTyp},
        {"address_range", command::kBindTransceiver, &Pdu::address_range, 41, status::kBindFail},
        {"service_type", command::kSubmitSm, &Pdu::service_type, 6, status::kInvSerTyp},
        {"source_addr", command::kDeliverSm, &Pdu::source_addr, 21, status::kInvSrcAdr},
        {"destination_addr", command::kSubmitSm, &Pdu::destination_addr, 21, status::kInvDstAdr},
        {"destination_addr data_sm", command::kDataSm, &Pdu::destination_addr, 65,
         status::kInvDstAdr},
        {"schedule", command::kSubmitSm, &Pdu::schedule_delivery_time, 17, status::kInvSched},
        {"validity", command::kSubmitSm, &Pdu::validity_period, 17, status::kInvExpiry},
        {"message_id", command::kSubmitSmResp, &Pdu::message_id, 65, status::kInvMsgId},
        {"outbind password", command::kOutbind, &Pdu::password, 9, status::kInvPaswd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pdu pdu = test::WithHeader(0, c.commandId, 0, 1);
        pdu.*c.member = std::string(c.maxOctets - 1, '1');
        const EncodeResult fits = Encode(pdu);
        ASSERT_EQ(fits.status, status::kOk);
        EXPECT_EQ(Decode(fits.bytes).pdu.*c.member, pdu.*c.member);
        pdu.*c.member += '1';
        const EncodeResult over = Encode(pdu);
        EXPECT_EQ(over.status, c.expected);
        EXPECT_TRUE(over.bytes.empty());
    }
}

TEST(PduFields, EncodeRefusesANulInsideACString) {
    // An inner NUL would end the field early and shift every later field.
    Pdu pdu = test::WithHeader(0, command::kBindTransmitter, 0, 1);
    pdu.system_id = std::string("ab\0cd", 5);
    EXPECT_EQ(Encode(pdu).status, status::kInvSysId);
}

TEST(PduShortMessage, LengthLimitsAndOverrun) {
    Pdu pdu = test::WithHeader(0, command::kSubmitSm, 0, 1);
    pdu.short_message.assign(254, 0x20);
    const EncodeResult fits = Encode(pdu);
    ASSERT_EQ(fits.status, status::kOk);
    EXPECT_EQ(fits.bytes[32], 0xFE);  // sm_length follows the 16 empty-field octets
    EXPECT_EQ(Decode(fits.bytes).pdu.short_message.size(), 254u);
    pdu.short_message.push_back(0x20);
    EXPECT_EQ(Encode(pdu).status, status::kInvMsgLen);

    // sm_length 6 with 5 octets left in the PDU.
    const DecodeResult past = Decode(
        Bytes("00000026 00000004 00000000 00000001 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              " 00 06 48656C6C6F"));
    ASSERT_EQ(past.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(past.status, status::kInvMsgLen);

    // sm_length 255 with 255 octets present: over the 254 maximum.
    std::vector<uint8_t> longest = fits.bytes;
    longest[32] = 0xFF;
    longest.push_back(0x20);
    longest[2] = static_cast<uint8_t>(longest.size() >> 8);
    longest[3] = static_cast<uint8_t>(longest.size());
    const DecodeResult over = Decode(longest);
    ASSERT_EQ(over.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(over.status, status::kInvMsgLen);
}

TEST(PduTlv, LengthRunningPastThePdu) {
    // A vector with the length of its last TLV raised by one and to 0xFFFF: requests and the
    // responses that may carry optional parameters alike.
    struct Case {
        const char* vector;
        const char* length;  // the last TLV's length as the vector writes it
    };
    const Case cases[] = {
        {"submit_sm", "0002"},
        {"submit_sm_resp with TLV", "0007"},
        {"deliver_sm_resp with TLV", "0003"},
        {"enquire_link_resp with TLV", "0002"},
    };
    for (const Case& c : cases) {
        const std::string original = test::VectorNamed(c.vector).hex;
        const size_t at = original.rfind(c.length);
        ASSERT_NE(at, std::string::npos) << c.vector;
        const int raised = std::stoi(c.length, nullptr, 16) + 1;
        char raisedHex[5];
        std::snprintf(raisedHex, sizeof raisedHex, "%04X", raised);
        for (const char* length : {static_cast<const char*>(raisedHex), "FFFF"}) {
            SCOPED_TRACE(std::string(c.vector) + " " + length);
            std::string hex = original;
            hex.replace(at, 4, length);
            const std::vector<uint8_t> bytes = Bytes(hex);
            const DecodeResult result = Decode(bytes);
            ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
            EXPECT_EQ(result.status, status::kInvOptParStream);
            EXPECT_EQ(result.bytesUsed, bytes.size());
        }
    }
    // Fewer than four octets after a response's mandatory fields cannot be a TLV.
    const DecodeResult stub = Decode(Bytes("00000016 80000004 00000000 00000002 504D00 001D00"));
    ASSERT_EQ(stub.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(stub.status, status::kInvOptParStream);
}

TEST(PduInboundForms, TheCodecRefusesWhatAnSmscLinkTolerates) {
    // The codec answers for what the gateway builds and what its own clients send; the inbound
    // parser of an SMSC link reads these forms instead (inbound_parser_test, session_reader_test).
    for (const test::InboundForm& form : test::InboundForms()) {
        SCOPED_TRACE(form.name);
        const std::vector<uint8_t> bytes = Bytes(form.hex);
        ASSERT_EQ(bytes.size(), (size_t{bytes[2]} << 8) | bytes[3]);
        const DecodeResult result = Decode(bytes);
        ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
        EXPECT_EQ(result.status, form.strictStatus);
        EXPECT_EQ(result.bytesUsed, bytes.size());
    }
}

TEST(PduTlv, KnownTagWithWrongLength) {
    // message_state (1 octet) sent with 2 octets, inside the PDU: ESME_RINVPARLEN.
    // 16 + 17 empty fields + 4 + 2 = 39 = 0x27.
    const DecodeResult result = Decode(
        Bytes("00000027 00000005 00000000 00000001 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              " 00 00 0427 0002 0002"));
    ASSERT_EQ(result.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(result.status, status::kInvParLen);

    // An unknown tag of any length within the PDU is kept as it is.
    const DecodeResult unknown = Decode(
        Bytes("00000027 00000005 00000000 00000001 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              " 00 00 1400 0002 ABCD"));
    ASSERT_EQ(unknown.outcome, DecodeOutcome::kComplete);
    ASSERT_EQ(unknown.pdu.tlvs.size(), 1u);
    EXPECT_EQ(unknown.pdu.tlvs[0].tag, 0x1400);
    EXPECT_EQ(Hex(unknown.pdu.tlvs[0].value), "AB CD");
}

TEST(PduTlv, EncodeRefusesWrongDefinedLengthAndTlvsWhereNoneBelong) {
    Pdu pdu = test::WithHeader(0, command::kSubmitSm, 0, 1);
    pdu.tlvs.push_back(Tlv{tag::kSarMsgRefNum, {0x01, 0x02, 0x03}});
    EXPECT_EQ(Encode(pdu).status, status::kInvParLen);
    pdu.tlvs[0] = Tlv{tag::kReceiptedMessageId, std::vector<uint8_t>(66, 0x41)};
    EXPECT_EQ(Encode(pdu).status, status::kInvParLen);
    pdu.tlvs[0] = Tlv{tag::kMessageState, {}};
    EXPECT_EQ(Encode(pdu).status, status::kInvParLen);

    Pdu link = test::WithHeader(0, command::kEnquireLink, 0, 1);
    link.tlvs.push_back(MakeTlv8(tag::kMessageState, 1));
    EXPECT_EQ(Encode(link).status, status::kOptParNotAllwd);
}

}  // namespace
}  // namespace msgrelay::smpp
