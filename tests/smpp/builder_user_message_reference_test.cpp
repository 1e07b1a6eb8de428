// The per-route user_message_reference counter in SMPPData/<route>/UMSGREF.DAT: the directory
// name rules, counting from 0 with wrap-around, one count per route, no count for a name that
// would leave SMPPData, and no value handed out twice by concurrent senders.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "smpp/pdu_tlv.h"
#include "smpp/submit_builder.h"
#include "smpp/user_message_reference.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using msgrelay::testing::ReadFile;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;

// Each pair is a section name and the directory name expected for it. Trailing whitespace is
// trimmed, an empty name becomes "SMPP", and "#" plus digits is dropped only when a ":" follows,
// which then becomes "_". Each of "*?:/\\\"'" becomes "_", so "../../etc" cannot climb out. Names
// of "." or "..", whitespace only, with a control byte, or 256 bytes long get no directory.
TEST(RouteDirectoryNameTest, NamesFromSections) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"SMPP - smsc1", "SMPP - smsc1"},
        {"SMPP - smsc1  \t", "SMPP - smsc1"},
        {"", "SMPP"},
        {"SMPP - host#12:2775", "SMPP - host_2775"},  // "#12" goes, the ":" becomes "_"
        {"SMPP - host#12", "SMPP - host#12"},         // no ":" after the digits
        {"SMPP - a*?:/\\\"'b", "SMPP - a_______b"},
        {"../../etc", ".._.._etc"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"   ", std::nullopt},
        {std::string("SMPP - a\x01"), std::nullopt},
        {std::string(256, 'a'), std::nullopt},
    };
    for (const auto& [section, expected] : cases) {
        EXPECT_EQ(RouteDirectoryName(section), expected) << section;
    }
}

class UserMessageReferenceTest : public ::testing::Test {
protected:
    // "[..]" is switched on too, so the escape test reaches the directory-name check instead of
    // stopping at the setting.
    void SetUp() override {
        testing::WriteFile(home_ / "SMSGW.INI",
                           "[SMPP - smsc1]\r\nGenerateUserMessageReference=Yes\r\n"
                           "[SMPP - smsc2]\r\nGenerateUserMessageReference=Yes\r\n"
                           "[..]\r\nGenerateUserMessageReference=Yes\r\n");
    }

    // Builds a minimal synchronous submit for the section and returns its 16-bit
    // user_message_reference TLV, or nullopt when the builder added none.
    std::optional<uint16_t> Reference(const char* section) {
        OutboundMessage message;
        message.source = "12345";
        message.destination = "447700900456";
        message.message = "x";
        const BuiltPdu built = BuildSubmitPdu(section, message, SubmitVariant::kSynchronous);
        EXPECT_EQ(built.status, status::kOk);
        return GetTlv16(built.pdu.tlvs, tag::kUserMessageReference);
    }

    TempDir home_;
    // Declared after home_, so home_ is built first and its path exists when this runs.
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
};

TEST_F(UserMessageReferenceTest, CountsPerRouteFromZero) {
    EXPECT_EQ(Reference("SMPP - smsc1"), 0);
    EXPECT_EQ(Reference("SMPP - smsc1"), 1);
    EXPECT_EQ(Reference("SMPP - smsc2"), 0);
    EXPECT_EQ(Reference("SMPP - smsc1"), 2);
    // The file keeps the last value handed out as two little-endian bytes. After 0, 1 and 2 it
    // holds 02 00, not the next value.
    EXPECT_EQ(ReadFile(home_ / "SMPPData/SMPP - smsc1/UMSGREF.DAT"), std::string("\x02\x00", 2));
}

TEST_F(UserMessageReferenceTest, WrapsAfterSixteenBits) {
    // A stored 0xFFFE makes the next value 0xFFFF, and the one after wraps to 0.
    testing::WriteFile(home_ / "SMPPData/SMPP - smsc1/UMSGREF.DAT", std::string("\xFE\xFF", 2));
    EXPECT_EQ(Reference("SMPP - smsc1"), 0xFFFF);
    EXPECT_EQ(Reference("SMPP - smsc1"), 0);
    EXPECT_EQ(Reference("SMPP - smsc1"), 1);
}

TEST_F(UserMessageReferenceTest, FindsTheDirectoriesWhateverTheirCase) {
    // An existing file in differently cased directories is read (5 gives 6), and no "SMPPData"
    // tree is created beside it.
    testing::WriteFile(home_ / "SMPPDATA/smpp - SMSC1/umsgref.dat", std::string("\x05\x00", 2));
    EXPECT_EQ(Reference("SMPP - smsc1"), 6);
    EXPECT_FALSE(testing::Exists(home_ / "SMPPData"));
}

TEST_F(UserMessageReferenceTest, ANameOutsideTheDataDirectoryGetsNoCounter) {
    OutboundMessage message;
    message.destination = "447700900456";
    message.message = "x";
    // ".." has no directory name, so the PDU is still built, without the TLV, and one note
    // explains why.
    const BuiltPdu built = BuildSubmitPdu("..", message, SubmitVariant::kSynchronous);
    EXPECT_EQ(built.status, status::kOk);
    EXPECT_EQ(FindTlv(built.pdu.tlvs, tag::kUserMessageReference), nullptr);
    EXPECT_EQ(built.notes.size(), 1u);
    EXPECT_FALSE(testing::Exists(home_ / "UMSGREF.DAT"));
    EXPECT_FALSE(testing::Exists(home_ / "SMPPData/UMSGREF.DAT"));
}

TEST_F(UserMessageReferenceTest, ConcurrentSendersNeverShareAValue) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::vector<uint16_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) {
                // A call that yields nothing is skipped, which would then make the count below
                // come up short.
                if (const auto value = NextUserMessageReference("SMPP - smsc1")) {
                    seen[t].push_back(*value);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<uint16_t> all;
    for (const auto& values : seen) {
        all.insert(values.begin(), values.end());
    }
    // 200 distinct values with a maximum of 199 means exactly 0 through 199 were handed out, with
    // no gaps and no repeats.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*all.rbegin(), kThreads * kEach - 1);
}

}  // namespace
}  // namespace msgrelay::smpp
