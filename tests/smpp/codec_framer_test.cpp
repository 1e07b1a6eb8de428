// The stream framer: PDUs cut out of a byte stream however it is split, and a framing error
// that leaves the link broken.
#include <gtest/gtest.h>

#include "codec_test_hex.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_framer.h"

namespace msgrelay::smpp {
namespace {

using test::AllVectors;
using test::Bytes;
using test::Hex;

TEST(PduFramer, EveryVectorFedOneByteAtATime) {
    // All vectors back to back, one byte per Feed: each PDU comes out exactly when its last
    // byte arrives, byte for byte, and decodes to its record.
    const auto vectors = AllVectors();
    PduFramer framer;
    size_t next = 0;
    for (const auto& vector : vectors) {
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        for (size_t i = 0; i < bytes.size(); ++i) {
            framer.Feed({&bytes[i], 1});
            PduFramer::Frame frame = framer.Next();
            if (i + 1 < bytes.size()) {
                ASSERT_EQ(frame.outcome, PduFramer::Outcome::kNeedMore)
                    << vector.name << " byte " << i;
                EXPECT_EQ(framer.buffered(), i + 1);
                continue;
            }
            ASSERT_EQ(frame.outcome, PduFramer::Outcome::kPdu) << vector.name;
            EXPECT_EQ(Hex(frame.pdu), Hex(bytes));
            const DecodeResult decoded = Decode(frame.pdu);
            ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete) << vector.name;
            EXPECT_EQ(decoded.pdu, vector.pdu) << vector.name;
            ++next;
        }
        EXPECT_EQ(framer.buffered(), 0u);
    }
    EXPECT_EQ(next, vectors.size());
    EXPECT_FALSE(framer.broken());
}

TEST(PduFramer, SeveralPdusInOneRead) {
    std::vector<uint8_t> stream;
    for (const auto& vector : AllVectors()) {
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // Plus the first 5 bytes of another enquire_link.
    const std::vector<uint8_t> partial = Bytes("00000010 00");
    stream.insert(stream.end(), partial.begin(), partial.end());

    PduFramer framer;
    framer.Feed(stream);
    for (const auto& vector : AllVectors()) {
        const PduFramer::Frame frame = framer.Next();
        ASSERT_EQ(frame.outcome, PduFramer::Outcome::kPdu) << vector.name;
        EXPECT_EQ(Hex(frame.pdu), Hex(Bytes(vector.hex)));
    }
    EXPECT_EQ(framer.Next().outcome, PduFramer::Outcome::kNeedMore);
    EXPECT_EQ(framer.buffered(), 5u);
    framer.Feed(Bytes("000015 00000000 00000063"));
    const PduFramer::Frame last = framer.Next();
    ASSERT_EQ(last.outcome, PduFramer::Outcome::kPdu);
    EXPECT_EQ(Hex(last.pdu), Hex(Bytes("00000010 00000015 00000000 00000063")));
}

TEST(PduFramer, TruncatedAtEveryOffsetNeedsMore) {
    for (const auto& vector : AllVectors()) {
        const std::vector<uint8_t> bytes = Bytes(vector.hex);
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            PduFramer framer;
            framer.Feed({bytes.data(), cut});
            const PduFramer::Frame frame = framer.Next();
            EXPECT_EQ(frame.outcome, PduFramer::Outcome::kNeedMore)
                << vector.name << " cut " << cut;
            EXPECT_EQ(framer.buffered(), cut);
            // The rest completes it.
            framer.Feed({bytes.data() + cut, bytes.size() - cut});
            EXPECT_EQ(Hex(framer.Next().pdu), Hex(bytes)) << vector.name << " cut " << cut;
        }
    }
}

TEST(PduFramer, LengthOutOfRangeBreaksTheStreamForGood) {
    struct Case {
        const char* hex;
        uint32_t sequence;  // echoed only when the whole header arrived
    };
    const Case cases[] = {
        {"0000000F", 0},
        {"0000000F 00000015 00000000 00000021", 0x21},
        {"00001001", 0},  // 4097: refused before the body arrives
        {"00001001 00000004 00000000 00000022 00", 0x22},
        {"00000000 00000000 00000000 00000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        PduFramer framer;
        // A good PDU ahead of the bad one still comes out.
        framer.Feed(Bytes("00000010 00000015 00000000 00000001"));
        framer.Feed(Bytes(c.hex));
        ASSERT_EQ(framer.Next().outcome, PduFramer::Outcome::kPdu);
        PduFramer::Frame frame = framer.Next();
        ASSERT_EQ(frame.outcome, PduFramer::Outcome::kBroken);
        EXPECT_EQ(frame.status, status::kInvCmdLen);
        EXPECT_EQ(frame.sequenceNumber, c.sequence);
        EXPECT_TRUE(framer.broken());
        EXPECT_EQ(framer.buffered(), 0u);
        // Whatever comes next is never read as a PDU.
        framer.Feed(Bytes("00000010 00000015 00000000 00000002"));
        EXPECT_EQ(framer.buffered(), 0u);
        EXPECT_EQ(framer.Next().outcome, PduFramer::Outcome::kBroken);
    }
}

TEST(PduFramer, LengthLimitsInclusive) {
    // 16 and 4096 are whole PDUs; the framer waits for all 4096 bytes.
    PduFramer framer;
    framer.Feed(Bytes("00000010 00000006 00000000 00000001"));
    EXPECT_EQ(framer.Next().outcome, PduFramer::Outcome::kPdu);

    std::vector<uint8_t> largest(4096, 0x41);
    const std::vector<uint8_t> header = Bytes("00001000 00000004 00000000 00000002");
    std::copy(header.begin(), header.end(), largest.begin());
    framer.Feed({largest.data(), 4095});
    EXPECT_EQ(framer.Next().outcome, PduFramer::Outcome::kNeedMore);
    framer.Feed({largest.data() + 4095, 1});
    const PduFramer::Frame frame = framer.Next();
    ASSERT_EQ(frame.outcome, PduFramer::Outcome::kPdu);
    EXPECT_EQ(frame.pdu.size(), 4096u);
    EXPECT_FALSE(framer.broken());
}

TEST(PduFramer, BadContentIsYieldedForDecodeToJudge) {
    // A good length around an unknown command: the framer stays in step and Decode says
    // ESME_RINVCMDID; the next PDU is read normally.
    PduFramer framer;
    framer.Feed(
        Bytes("00000014 00000099 00000000 00000005 DEADBEEF"
              " 00000010 00000015 00000000 00000006"));
    const PduFramer::Frame unknown = framer.Next();
    ASSERT_EQ(unknown.outcome, PduFramer::Outcome::kPdu);
    const DecodeResult result = Decode(unknown.pdu);
    EXPECT_EQ(result.outcome, DecodeOutcome::kMalformed);
    EXPECT_EQ(result.status, status::kInvCmdId);
    const PduFramer::Frame link = framer.Next();
    ASSERT_EQ(link.outcome, PduFramer::Outcome::kPdu);
    EXPECT_EQ(Decode(link.pdu).pdu.header.sequence_number, 6u);
}

}  // namespace
}  // namespace msgrelay::smpp
