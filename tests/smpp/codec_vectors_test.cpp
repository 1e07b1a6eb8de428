// Both directions of every hand-built vector (codec_test_hex.h), the header alone, and the
// bit-31 rule.
#include <gtest/gtest.h>

#include "codec_test_hex.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_describe.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {
namespace {

using test::AllVectors;
using test::Bytes;
using test::Hex;

// Each vector is decoded on its own and with three extra octets after it. Both must stop at the
// vector's own length and give its record.
TEST(PduVectors, DecodeGivesTheRecordAndUsesTheWholePdu) {
    for (const auto& vector : AllVectors()) {
        SCOPED_TRACE(vector.name);
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        // Trailing bytes of a following PDU are not consumed.
        std::vector<uint8_t> followed = bytes;
        followed.insert(followed.end(), {0x00, 0x00, 0x00});
        for (const auto& input : {bytes, followed}) {
            const DecodeResult result = Decode(input);
            // On failure the decode status is printed in hex, which tells which check refused the
            // PDU.
            ASSERT_EQ(result.outcome, DecodeOutcome::kComplete)
                << "status 0x" << std::hex << result.status;
            EXPECT_EQ(result.bytesUsed, bytes.size());
            // Describe is printed on a mismatch so the differing field shows by name.
            EXPECT_EQ(result.pdu, vector.pdu) << Describe(result.pdu);
        }
    }
}

TEST(PduVectors, EncodeWritesTheExactBytes) {
    for (const auto& vector : AllVectors()) {
        // Decode-only vectors hold forms Encode never writes, so they have no exact bytes to
        // compare.
        if (!vector.encodes) {
            continue;
        }
        SCOPED_TRACE(vector.name);
        Pdu pdu = vector.pdu;
        pdu.header.command_length = 0xDEADBEEF;  // ignored: Encode computes it
        const EncodeResult result = Encode(pdu);
        ASSERT_EQ(result.status, status::kOk);
        // Comparing hex strings makes a failure show the differing octets.
        EXPECT_EQ(Hex(result.bytes), Hex(Bytes(vector.hex)));
    }
}

TEST(PduVectors, RefusedResponseWithoutBodyEncodesWithAnEmptyField) {
    // The decode-only vectors: Encode writes the mandatory field as an empty C-string, which
    // decodes back to the same record with a length one larger.
    Pdu pdu = test::WithHeader(0, command::kSubmitSmResp, 0x45, 6);
    const EncodeResult encoded = Encode(pdu);
    ASSERT_EQ(encoded.status, status::kOk);
    // Here 0x11 is 17: the 16-byte header plus one NUL for the empty message_id.
    EXPECT_EQ(Hex(encoded.bytes), Hex(Bytes("00000011 80000004 00000045 00000006 00")));
    const DecodeResult decoded = Decode(encoded.bytes);
    ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete);
    // The PDU was built with command_length 0, and Decode fills in the real length, so the
    // expected record takes 17 before comparing.
    pdu.header.command_length = 17;
    EXPECT_EQ(decoded.pdu, pdu);
}

TEST(PduHeader, FourBigEndianWords) {
    // command_length 0x00000102, command_id 0x80000004, command_status 0x0000000B,
    // sequence_number 0x7FFFFFFF, each most significant byte first.
    const auto header = DecodeHeader(Bytes("00000102 80000004 0000000B 7FFFFFFF FF"));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->command_length, 0x102u);
    EXPECT_EQ(header->command_id, 0x80000004u);
    EXPECT_EQ(header->command_status, 0x0Bu);
    EXPECT_EQ(header->sequence_number, 0x7FFFFFFFu);
    // Fifteen bytes are one short of a header, so no header is returned.
    EXPECT_FALSE(DecodeHeader(Bytes("00000010 00000015 00000000 000000")).has_value());
}

TEST(PduHeader, HeaderOnlyPdus) {
    EXPECT_EQ(Hex(EncodeHeaderOnly(command::kEnquireLinkResp, 0, 0x01020304)),
              "00 00 00 10 80 00 00 15 00 00 00 00 01 02 03 04");
    // command_length is always 0x10 here, and the status and sequence are written as given,
    // big-endian.
    EXPECT_EQ(Hex(EncodeHeaderOnly(command::kGenericNack, status::kInvCmdId, 0x7FFFFFFF)),
              "00 00 00 10 80 00 00 00 00 00 00 03 7F FF FF FF");
}

TEST(PduHeader, BindTransmitterCarriesInterfaceVersion34) {
    const DecodeResult result = Decode(Bytes(test::BindTransmitter().hex));
    ASSERT_EQ(result.outcome, DecodeOutcome::kComplete);
    EXPECT_EQ(result.pdu.interface_version, 0x34);
    // interface_version sits after system_id (12), password (9) and system_type (1).
    EXPECT_EQ(Bytes(test::BindTransmitter().hex)[16 + 12 + 9 + 1], 0x34);
}

// ResponseIdFor sets bit 31, so applying it to a response id leaves it unchanged; IsResponse tests
// that bit.
TEST(ResponseBit, IsResponseAndResponseIdFor) {
    struct Case {
        uint32_t request;
        uint32_t response;
    };
    const Case cases[] = {
        {command::kBindReceiver, command::kBindReceiverResp},
        {command::kBindTransmitter, command::kBindTransmitterResp},
        {command::kBindTransceiver, command::kBindTransceiverResp},
        {command::kSubmitSm, command::kSubmitSmResp},
        {command::kDeliverSm, command::kDeliverSmResp},
        {command::kDataSm, command::kDataSmResp},
        {command::kUnbind, command::kUnbindResp},
        {command::kEnquireLink, command::kEnquireLinkResp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_FALSE(IsResponse(c.request));
        EXPECT_TRUE(IsResponse(c.response));
        EXPECT_EQ(ResponseIdFor(c.request), c.response);
        EXPECT_EQ(ResponseIdFor(c.response), c.response);
    }
    // generic_nack has only bit 31 set, so it counts as a response; outbind has it clear.
    EXPECT_TRUE(IsResponse(command::kGenericNack));
    EXPECT_FALSE(IsResponse(command::kOutbind));
}

}  // namespace
}  // namespace msgrelay::smpp
