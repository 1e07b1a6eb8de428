// The frame cutter: whole frames out of a stream however it is split, and bad frames refused
// without costing the good frame behind them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emilink/ucp_framer.h"

namespace msgrelay::emilink {
namespace {

// Frames from the codec vectors (built by a separate script from the framing rules).
const std::string kAlert =
    "\x02"
    "01/00032/O/31/0612345678/0539/FE\x03";
// A positive result to operation 51 whose SM carries "AdC:SCTS"; its TRN 3 also marks the good
// frame that ends every malformed-frame case below.
const std::string kAck =
    "\x02"
    "03/00043/R/51/A//0612345678:141214031500/36\x03";
// A notification (OT 53, TRN 12) of about a hundred characters, so any random split below (pieces
// of at most 40) spreads it over several Feed calls.
const std::string kDeliver =
    "\x02"
    "12/00096/O/53/0612345678/1234/////////////141214031500/0/000/141214031612/3//6F6B/"
    "////////////4F\x03";

// Every frame the framer yields, as (outcome, TRN) pairs.
struct Seen {
    // Kept next to the TRN so that a rejected frame and a good frame with the same TRN compare
    // unequal.
    UcpFramer::Outcome outcome;
    // Taken from decoded.trn, which the malformed cases expect as -1 when no TRN could be read.
    int trn;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of Seen.
    bool operator==(const Seen&) const = default;
};

// Next yields one frame per call, so Drain loops until kNeedMore to collect every frame that the
// last Feed completed.
void Drain(UcpFramer& framer, std::vector<Seen>& seen) {
    for (;;) {
        UcpFramer::Frame frame = framer.Next();
        // kNeedMore only ends the loop; it is never recorded, so seen holds frames and rejections
        // alone.
        if (frame.outcome == UcpFramer::Outcome::kNeedMore) {
            return;
        }
        seen.push_back({frame.outcome, frame.decoded.trn});
    }
}

TEST(Framer, CutsFramesFedByteAtATimeAndInRandomSplits) {
    // The stream has garbage before the first STX, CR LF between frames, two frames back to back,
    // and a stray ETX with "zz" after the last frame. Since expected lists only the three TRNs,
    // none of this noise may yield a frame or a rejection.
    const std::string stream = "garbage" + kAlert + "\r\n" + kAck + kDeliver + "\x03zz";
    const std::vector<Seen> expected = {
        {UcpFramer::Outcome::kFrame, 1},
        {UcpFramer::Outcome::kFrame, 3},
        {UcpFramer::Outcome::kFrame, 12},
    };
    {
        UcpFramer framer;
        std::vector<Seen> seen;
        for (char byte : stream) {
            framer.Feed(std::string_view(&byte, 1));
            Drain(framer, seen);
        }
        EXPECT_EQ(seen, expected);
        // The trailing ETX and "zz" follow no STX, so they must not stay buffered once the stream
        // ends.
        EXPECT_EQ(framer.pending(), 0u);
    }
    std::mt19937 random(20261214);  // fixed seed: a failure can be replayed
    for (int round = 0; round < 200; ++round) {
        UcpFramer framer;
        std::vector<Seen> seen;
        size_t at = 0;
        while (at < stream.size()) {
            // A piece may run past the end of the stream; substr clamps it, and `at` then passes
            // size(), which ends the loop.
            const size_t piece = std::uniform_int_distribution<size_t>(1, 40)(random);
            framer.Feed(std::string_view(stream).substr(at, piece));
            Drain(framer, seen);
            at += piece;
        }
        // ASSERT stops at the first bad round, and with the fixed seed the round number is enough
        // to replay it.
        ASSERT_EQ(seen, expected) << "round " << round;
    }
}

TEST(Framer, MalformedFramesAreRefusedAndTheNextGoodFrameStillArrives) {
    struct Case {
        const char* name;
        std::string bad;
        std::vector<Seen> expected;  // what the bad part yields before the good frame
        DecodeStatus status;         // of the refusal
    };
    std::string badChecksum = kAlert;
    badChecksum[badChecksum.size() - 2] = '0';  // FE -> F0
    std::string wrongLen = kAlert;
    wrongLen[8] = '3';  // 00032 -> 00033
    std::string letterTrn = kAlert;
    // Position 1 is the first TRN digit, so the header no longer parses and the expected TRN is
    // -1.
    letterTrn[1] = 'x';
    // Five thousand digits is far past the cap checked below, so the framer has to refuse the
    // frame while it is still arriving, yet it still reads TRN 9 from the header.
    const std::string tooLong =
        "\x02"
        "09/00099/O/51/" +
        std::string(5000, '1') + "\x03";
    const Case cases[] = {
        {"bad checksum",
         badChecksum,
         {{UcpFramer::Outcome::kRejected, 1}},
         DecodeStatus::kBadChecksum},
        {"wrong LEN", wrongLen, {{UcpFramer::Outcome::kRejected, 1}}, DecodeStatus::kLenMismatch},
        {"non-digit TRN",
         letterTrn,
         {{UcpFramer::Outcome::kRejected, -1}},
         DecodeStatus::kBadHeader},
        {"too long", tooLong, {{UcpFramer::Outcome::kRejected, 9}}, DecodeStatus::kBadLength},
        {"too short",
         "\x02"
         "01/0001\x03",
         {{UcpFramer::Outcome::kRejected, -1}},
         DecodeStatus::kBadLength},
        {"frame cut off by the next STX", kAlert.substr(0, 20), {}, DecodeStatus::kOk},
        {"unknown operation",
         "\x02"
         "04/00018/O/99/1/3A\x03",
         {{UcpFramer::Outcome::kRejected, 4}},
         DecodeStatus::kUnknownOperation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UcpFramer framer;
        std::vector<Seen> seen;
        // Only a rejection overwrites this, so a case expecting kOk (the cut-off frame) also
        // proves that nothing was refused.
        DecodeStatus status = DecodeStatus::kOk;
        // Each bad part is fed byte by byte and followed by kAck, so a refusal that swallowed the
        // next frame's STX would show up as a missing TRN 3.
        for (char byte : c.bad + kAck) {
            framer.Feed(std::string_view(&byte, 1));
            ASSERT_LE(framer.pending(), kMaxFrameChars + 1);  // never buffers beyond the cap
            for (;;) {
                UcpFramer::Frame frame = framer.Next();
                if (frame.outcome == UcpFramer::Outcome::kNeedMore) {
                    break;
                }
                if (frame.outcome == UcpFramer::Outcome::kRejected) {
                    status = frame.decoded.status;
                }
                seen.push_back({frame.outcome, frame.decoded.trn});
            }
        }
        std::vector<Seen> expected = c.expected;
        // Every case must still end with kAck as a good frame with TRN 3.
        expected.push_back({UcpFramer::Outcome::kFrame, 3});
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(status, c.status);
    }
}

TEST(Framer, FieldsThatBreakTheirLayoutAreRefused) {
    // Whole frames with a good LEN and checksum whose fields are wrong; checksums computed by
    // the script.
    struct Case {
        const char* name;
        const char* body;
    };
    // Each body has a LEN and checksum that match, so the only fault left is the field layout.
    const Case cases[] = {
        {"letters in a numeric field (AdC)", "01/00026/O/31/06AB/0539/E0"},
        {"more fields than the layout", "01/00026/O/31/06/0539/1/BD"},
        {"result neither A nor N", "01/00019/R/31/X//83"},
        {"non-hex PWD", "02/00039/O/60/GW/6/5/1/zz//0100//////F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Decode takes the body without STX and ETX, so the framer is bypassed here.
        const DecodeResult decoded = Decode(c.body);
        EXPECT_EQ(decoded.status, DecodeStatus::kBadFields) << decoded.detail;
        // All four layout faults must map to the same EC, ec::kSyntaxError.
        EXPECT_EQ(RefusalCode(decoded.status), ec::kSyntaxError);
    }
}

}  // namespace
}  // namespace msgrelay::emilink
