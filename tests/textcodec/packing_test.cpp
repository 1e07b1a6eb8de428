// 7-bit packing with the fill bits that align the text after a user data header.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "textcodec/text_codec.h"
#include "textcodec_test_support.h"

namespace msgrelay::textcodec {
namespace {

using testing::HexBytes;

struct PackCase {
    std::string septets;
    unsigned udhOctets;
    std::string hex;
};

// Known packed forms: "hello" and "How are you?" as GSM PDU examples print them
// (TS 23.038 section 6.1.2.1 packing), "hellohello" with no header, a 7-octet header (no fill
// bits) and a 6-octet header (one fill bit).
// clang-format off
const PackCase kPackCases[] = {
    {"hellohello", 0, "E8329BFD4697D9EC37"},
    {"hellohello", 7, "E8329BFD4697D9EC37"},
    {"hellohello", 14, "E8329BFD4697D9EC37"},
    {"hellohello", 6, "D06536FB8D2EB3D96F"},
    {"hellohello", 13, "D06536FB8D2EB3D96F"},
    {"hello", 0, "E8329BFD06"},
    {"How are you?", 0, "C8F71D14969741F977FD07"},
    {"A", 0, "41"},
    {"A", 6, "82"},
    {"A", 1, "40" "10"},
    {"", 0, ""},
    {"", 6, ""},
};
// clang-format on

TEST(PackSeptetsHex, KnownVectors) {
    for (const PackCase& c : kPackCases) {
        SCOPED_TRACE(c.septets + " / " + std::to_string(c.udhOctets));
        EXPECT_EQ(PackSeptetsHex(c.septets, c.udhOctets), c.hex);
    }
}

TEST(UnpackSeptetsHex, KnownVectorsComeBack) {
    for (const PackCase& c : kPackCases) {
        SCOPED_TRACE(c.septets + " / " + std::to_string(c.udhOctets));
        const std::optional<std::string> septets = UnpackSeptetsHex(c.hex, c.udhOctets);
        ASSERT_TRUE(septets.has_value());
        EXPECT_EQ(*septets, c.septets);
    }
}

TEST(PackSeptetsHex, TopBitOfAByteIsNotPacked) {
    EXPECT_EQ(PackSeptetsHex("\xE8\xE5", 0), PackSeptetsHex("\x68\x65", 0));
}

// A second packer written the slow way: one bit at a time into a bit list, least significant
// first, after the fill bits.
std::string ReferencePack(const std::string& septets, unsigned udhOctets) {
    if (septets.empty()) {
        return {};
    }
    std::vector<int> bits((7 - udhOctets % 7) % 7, 0);
    for (const char septet : septets) {
        for (int bit = 0; bit < 7; ++bit) {
            bits.push_back((septet >> bit) & 1);
        }
    }
    while (bits.size() % 8 != 0) {
        bits.push_back(0);
    }
    std::string packed;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int octet = 0;
        for (int bit = 0; bit < 8; ++bit) {
            octet |= bits[i + bit] << bit;
        }
        packed += static_cast<char>(octet);
    }
    std::string hex;
    for (const char c : packed) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

TEST(PackSeptetsHex, EveryPhaseAndLengthAgreesWithBitByBitPacking) {
    for (unsigned udh = 0; udh < 15; ++udh) {
        for (size_t length = 0; length <= 24; ++length) {
            std::string septets;
            for (size_t i = 0; i < length; ++i) {
                septets += static_cast<char>((i * 37 + udh * 11 + 1) % 127 + 1);  // never 0
            }
            SCOPED_TRACE(::testing::Message() << "udh " << udh << " length " << length);
            const std::string hex = PackSeptetsHex(septets, udh);
            EXPECT_EQ(hex, ReferencePack(septets, udh));
            const std::optional<std::string> back = UnpackSeptetsHex(hex, udh);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(HexBytes(*back), HexBytes(septets));
        }
    }
}

TEST(UnpackSeptetsHex, LastZeroSeptetOnTheBoundaryIsPadding) {
    // When the octets end exactly where a septet ends, the last septet is the sender's padding
    // if it is 0. Seven octets hold eight septets with no header; six octets hold six after a
    // 1-octet header (six fill bits); one octet holds one after a 6-octet header.
    struct Case {
        std::string hex;
        unsigned udhOctets;
        std::string septets;
    };
    const Case cases[] = {
        // "1234567" packed: its seven septets leave seven zero bits in the seventh octet.
        {PackSeptetsHex("1234567", 0), 0, "1234567"},
        // Eight septets ending in "@" (0) pack to the same octets and read back as seven.
        {PackSeptetsHex(std::string("1234567\0", 8), 0), 0, "1234567"},
        {PackSeptetsHex("12345678", 0), 0, "12345678"},
        {PackSeptetsHex(std::string("abcde\0", 6), 1), 1, "abcde"},
        {PackSeptetsHex("abcdef", 1), 1, "abcdef"},
        {PackSeptetsHex(std::string("\0", 1), 6), 6, ""},
        {PackSeptetsHex("A", 6), 6, "A"},
        // Not on the boundary: a 0 at the end is a real "@".
        {PackSeptetsHex(std::string("abcdef\0", 7), 0), 0, std::string("abcdef\0", 7)},
        {PackSeptetsHex(std::string("hellohell\0", 10), 6), 6, std::string("hellohell\0", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex + " / " + std::to_string(c.udhOctets));
        const std::optional<std::string> septets = UnpackSeptetsHex(c.hex, c.udhOctets);
        ASSERT_TRUE(septets.has_value());
        EXPECT_EQ(HexBytes(*septets), HexBytes(c.septets));
    }
}

TEST(UnpackSeptetsHex, LimitCaseAndMalformedHex) {
    struct Case {
        std::string hex;
        unsigned udhOctets;
        size_t maxSeptets;
        std::optional<std::string> septets;
    };
    // clang-format off
    const Case cases[] = {
        {"E8329BFD4697D9EC37", 0, 5, "hello"},
        {"E8329BFD4697D9EC37", 0, 10, "hellohello"},
        {"E8329BFD4697D9EC37", 0, 11, "hellohello"},
        {"e8329bfd06", 0, 0, "hello"},
        // A limit that stops reading before the end keeps a last "@"; one at the natural end
        // still drops the padding.
        {PackSeptetsHex(std::string("1234\0" "5678", 9), 0), 0, 5, std::string("1234\0", 5)},
        {PackSeptetsHex("1234567", 0), 0, 8, "1234567"},
        {"", 0, 0, ""},
        {"00", 6, 0, ""},
        {"E8329", 0, 0, std::nullopt},
        {"ZZ", 0, 0, std::nullopt},
        {"E8 32", 0, 0, std::nullopt},
        {"E8329BFD0G", 0, 2, std::nullopt},  // not hex beyond the limit is still not hex
        {"0x41", 0, 0, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex + " / " + std::to_string(c.maxSeptets));
        EXPECT_EQ(UnpackSeptetsHex(c.hex, c.udhOctets, c.maxSeptets), c.septets);
    }
}

TEST(UnpackSeptetsToLatin1, UnpacksAndDecodesToEightBit) {
    struct Case {
        std::string latin1;
        unsigned udhOctets;
    };
    // clang-format off
    const Case cases[] = {
        {"Preis: 5\x80 [ok]", 0},
        {"Preis: 5\x80 [ok]", 6},
        {"Gr\xFC\xDF" "e \xA3\xA5\xA7", 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latin1);
        const std::string hex = PackSeptetsHex(Latin1ToGsm(c.latin1), c.udhOctets);
        EXPECT_EQ(UnpackSeptetsToLatin1(hex, c.udhOctets), c.latin1);
    }
    // Greek capitals have no 8-bit form.
    EXPECT_EQ(UnpackSeptetsToLatin1(PackSeptetsHex("A\x10"
                                                   "B",
                                                   0),
                                    0),
              "A-B");
    EXPECT_EQ(UnpackSeptetsToLatin1("4", 0), std::nullopt);
}

TEST(UnpackSeptetsToLatin1, ReadsAtMost8192Septets) {
    const std::string hex = PackSeptetsHex(std::string(9000, 'x'), 0);
    const std::optional<std::string> text = UnpackSeptetsToLatin1(hex, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, std::string(8192, 'x'));
}

}  // namespace
}  // namespace msgrelay::textcodec
