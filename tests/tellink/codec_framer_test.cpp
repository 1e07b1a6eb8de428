// The frame cutter: whole frames out of a stream however it is split, and bad frames refused
// without costing the good frame behind them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tellink/cimd_framer.h"

namespace msgrelay::tellink {
namespace {

// Frames from the codec vectors (built by a separate script from the framing rules).
const std::string kSubmitResponse =
    "\x02"
    "53:001\t021:0612345678\t060:141214031500\t4D\x03";
const std::string kAlive =
    "\x02"
    "40:004\t3D\x03";
const std::string kAliveResponse =
    "\x02"
    "90:003\t41\x03";

// Every frame the framer yields, as (outcome, packet number) pairs.
struct Seen {
    CimdFramer::Outcome outcome;
    int packet;
    bool operator==(const Seen&) const = default;
};

void Drain(CimdFramer& framer, std::vector<Seen>& seen, DecodeStatus* status = nullptr) {
    for (;;) {
        CimdFramer::Frame frame = framer.Next();
        if (frame.outcome == CimdFramer::Outcome::kNeedMore) {
            return;
        }
        if (status != nullptr && frame.outcome == CimdFramer::Outcome::kRejected) {
            *status = frame.decoded.status;
        }
        seen.push_back({frame.outcome, frame.decoded.packet});
    }
}

TEST(CimdFramer, CutsFramesFedByteAtATimeAndInRandomSplits) {
    const std::string stream =
        "garbage" + kSubmitResponse + "\r\n" + kAlive + kAliveResponse + "\x03zz";
    const std::vector<Seen> expected = {
        {CimdFramer::Outcome::kFrame, 1},
        {CimdFramer::Outcome::kFrame, 4},
        {CimdFramer::Outcome::kFrame, 3},
    };
    {
        CimdFramer framer;
        std::vector<Seen> seen;
        for (char byte : stream) {
            framer.Feed(std::string_view(&byte, 1));
            Drain(framer, seen);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(framer.pending(), 0u);
    }
    std::mt19937 random(20261214);  // fixed seed: a failure can be replayed
    for (int round = 0; round < 200; ++round) {
        CimdFramer framer;
        std::vector<Seen> seen;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t piece = std::uniform_int_distribution<size_t>(1, 24)(random);
            framer.Feed(std::string_view(stream).substr(at, piece));
            Drain(framer, seen);
            at += piece;
        }
        ASSERT_EQ(seen, expected) << "round " << round;
    }
}

TEST(CimdFramer, MalformedFramesAreRefusedAndTheNextGoodFrameStillArrives) {
    struct Case {
        const char* name;
        std::string bad;
        std::vector<Seen> expected;  // what the bad part yields before the good frame
        DecodeStatus status;         // of the refusal
    };
    std::string badChecksum = kSubmitResponse;
    badChecksum[badChecksum.size() - 2] = 'E';  // 4D -> 4E
    std::string letterPacket = kAlive;
    letterPacket[5] = 'x';
    const std::string tooLong =
        "\x02"
        "03:009\t033:" +
        std::string(5000, 'a') + "\x03";
    const Case cases[] = {
        {"bad checksum",
         badChecksum,
         {{CimdFramer::Outcome::kRejected, 1}},
         DecodeStatus::kBadChecksum},
        {"three characters after the last TAB",
         "\x02"
         "40:004\t3DD\x03",
         {{CimdFramer::Outcome::kRejected, 4}},
         DecodeStatus::kBadChecksum},
        {"packet number not digits",
         letterPacket,
         {{CimdFramer::Outcome::kRejected, -1}},
         DecodeStatus::kBadHeader},
        {"packet number beyond 255",
         "\x02"
         "40:256\t\x03",
         {{CimdFramer::Outcome::kRejected, -1}},
         DecodeStatus::kBadHeader},
        {"too long", tooLong, {{CimdFramer::Outcome::kRejected, 9}}, DecodeStatus::kBadLength},
        {"too short",
         "\x02"
         "40:0\x03",
         {{CimdFramer::Outcome::kRejected, -1}},
         DecodeStatus::kBadLength},
        {"frame cut off by the next STX", kAlive.substr(0, 6), {}, DecodeStatus::kOk},
        {"unknown operation",
         "\x02"
         "77:005\t\x03",
         {{CimdFramer::Outcome::kRejected, 5}},
         DecodeStatus::kUnknownOperation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CimdFramer framer;
        std::vector<Seen> seen;
        DecodeStatus status = DecodeStatus::kOk;
        for (char byte : c.bad + kAliveResponse) {
            framer.Feed(std::string_view(&byte, 1));
            ASSERT_LE(framer.pending(), kMaxFrameChars + 1);  // never buffers beyond the cap
            Drain(framer, seen, &status);
        }
        std::vector<Seen> expected = c.expected;
        expected.push_back({CimdFramer::Outcome::kFrame, 3});
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(status, c.status);
    }
}

TEST(CimdFramer, ParametersThatBreakTheOperationsTableAreRefused) {
    // Whole frames with a good checksum whose parameters are wrong; checksums computed by the
    // script.
    struct Case {
        const char* name;
        const char* body;
        DecodeStatus status;
        int op;  // read from the header all the same, so the refusal can name it
    };
    const Case cases[] = {
        {"letters in an address", "03:001\t021:06AB\tF8", DecodeStatus::kBadParameters, 3},
        {"a parameter twice", "03:001\t021:1\t021:2\t48", DecodeStatus::kBadParameters, 3},
        {"not PPP:value", "03:001\t21:1\t", DecodeStatus::kBadParameters, 3},
        {"a parameter code the library does not know", "03:001\t099:1\t4F",
         DecodeStatus::kUnsupportedParameter, 3},
        {"a parameter the operation does not carry", "40:001\t021:1\t41",
         DecodeStatus::kUnsupportedParameter, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = Decode(c.body);
        EXPECT_EQ(decoded.status, c.status) << decoded.detail;
        EXPECT_EQ(decoded.op, c.op);
        EXPECT_EQ(decoded.packet, 1);
    }
}

TEST(CimdFramer, TheDebugTextNeverShowsAPassword) {
    const std::string login =
        "\x02"
        "01:001\t010:GATEWAY1\t011:secret\tA9\x03";
    EXPECT_EQ(MaskedFrameText(login), "<STX>01:001\t010:GATEWAY1\t011:****\tA9<ETX>");
    // Cut off inside the password, or a password of a frame without the login's header.
    EXPECT_EQ(MaskedFrameText(login.substr(0, 28)), "<STX>01:001\t010:GATEWAY1\t011:****");
    EXPECT_EQ(MaskedFrameText("x\t011:pw\x02"), "x\t011:****<STX>");
    const DecodeResult decoded = Decode(login.substr(1, login.size() - 2));
    ASSERT_EQ(decoded.status, DecodeStatus::kOk);
    EXPECT_EQ(Describe(decoded.message), "01 login #001: user identity=GATEWAY1 password=****");
}

}  // namespace
}  // namespace msgrelay::tellink
