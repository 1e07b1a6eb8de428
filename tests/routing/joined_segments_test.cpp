// A long message sent as one submission: its segment files, as the gateway's own writer queues
// them, joined back into the message they came from.
#include "routing/joined_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/gateway_home.h"
#include "routing/segment_writer.h"
#include "store/queue_create.h"
#include "textcodec/text_codec.h"

namespace msgrelay::routing {
namespace {

using testing::GatewayHome;
using testing::ReadFile;

SmsMessage Load(const std::string& path) {
    SmsMessage loaded;
    ParseSmsMessage(ReadFile(path).value_or(""), &loaded);
    return loaded;
}

std::string Ucs2Hex(const std::string& utf8) {
    std::string hex;
    for (const char16_t unit : textcodec::Utf8ToUcs2(utf8)) {
        char four[5];
        std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(unit));
        hex += four;
    }
    return hex;
}

class JoinedSegmentsTest : public ::testing::Test {
protected:
    // Queues `message` through the long-message writer and joins the segments back, the first
    // segment in hand.
    SmsMessage RoundTrip(const SmsMessage& message, LongMessageKind kind, size_t segments) {
        const LongMessageWrite written = SegmentLongMessage(home_ / "Q/", message, kind);
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(written.paths.size(), segments);
        std::vector<SmsMessage> loaded;
        for (const std::string& path : written.paths) {
            loaded.push_back(Load(path));
        }
        std::vector<const SmsMessage*> inOrder;
        for (const SmsMessage& m : loaded) {
            inOrder.push_back(&m);
        }
        return loaded.empty() ? SmsMessage{} : JoinSegmentContent(inOrder, loaded[0]);
    }

    GatewayHome home_{"[SMSGW]\r\nMessageIDPrefix=GW-\r\n"};
};

TEST(WithoutConcatenation, KeepsEveryOtherElementUnderANewLength) {
    const struct {
        const char* udh;
        const char* kept;
    } cases[] = {
        {"050003420201", ""},                            // the 8-bit reference alone
        {"060804004203 01", ""},                         // not hex
        {"06080400420301", ""},                          // the 16-bit reference alone
        {"0B05040B8423F00003420201", "0605040B8423F0"},  // ports stay, concatenation goes
        {"0b0003420201050400e10000", "06050400E10000"},  // either order, either case
        {"0A05040B8423F000034202", "0605040B8423F0"},    // an element running past the end goes
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutConcatenation(c.udh), c.kept) << c.udh;
    }
}

TEST_F(JoinedSegmentsTest, DefaultAlphabetTextComesBackWhole) {
    SmsMessage message;
    message.recipient = "447700900001";
    message.pid = 0x41;
    // "{" straddles the end of the first segment and moves whole into the second.
    message.data = std::string(152, 'a') + "{}~^ hello \xE2\x82\xAC";
    const SmsMessage joined = RoundTrip(message, LongMessageKind::kGsmText, 2);
    EXPECT_EQ(joined.data, message.data);
    EXPECT_EQ(joined.udh, "");
    EXPECT_FALSE(joined.binary);  // text again: the library chooses its form
    EXPECT_EQ(joined.pid, 0x41);
    EXPECT_EQ(joined.recipient, message.recipient);
}

TEST_F(JoinedSegmentsTest, TextWithAHeaderOfItsOwnIsPackedBehindThatHeader) {
    SmsMessage message;
    message.recipient = "447700900002";
    message.udh = "0605040B8423F0";
    message.data = std::string(200, 'b') + "end";
    const SmsMessage joined = RoundTrip(message, LongMessageKind::kGsmText, 2);
    EXPECT_EQ(joined.udh, "0605040B8423F0");
    EXPECT_TRUE(joined.binary);
    // The septets start after the header's fill bits, as a handset reads them.
    EXPECT_EQ(joined.data, textcodec::PackSeptetsHex(message.data, 7));
    char text[512];
    ASSERT_NE(GSM7ToUTF8String(joined.udh.c_str(), joined.data.c_str(), text, sizeof text), 0);
    EXPECT_EQ(std::string(text), message.data);
}

TEST_F(JoinedSegmentsTest, OtherDataIsJoinedAsItStands) {
    std::string cyrillic;
    for (int i = 0; i < 90; ++i) {
        cyrillic += "\xD0\xB6";
    }
    SmsMessage text;
    text.recipient = "447700900003";
    text.data = cyrillic;
    const SmsMessage ucs2 = RoundTrip(text, LongMessageKind::kUnicode, 2);
    EXPECT_EQ(ucs2.data, Ucs2Hex(cyrillic));
    EXPECT_TRUE(ucs2.binary);
    EXPECT_EQ(ucs2.udh, "");

    SmsMessage binary;
    binary.recipient = "447700900004";
    binary.binary = true;
    binary.dcs = 0xF5;
    binary.udh = "0605040B8423F0";
    for (int i = 0; i < 300; ++i) {
        binary.data += i % 2 ? "A5" : "3C";
    }
    const SmsMessage joined = RoundTrip(binary, LongMessageKind::kBinary, 3);
    EXPECT_EQ(joined.data, binary.data);
    EXPECT_EQ(joined.udh, binary.udh);
    EXPECT_TRUE(joined.binary);
    EXPECT_EQ(joined.dcs, 0xF5);
}

TEST_F(JoinedSegmentsTest, AMissingOrBusySegmentLeavesEveryFileUnclaimed) {
    SmsMessage message;
    message.recipient = "447700900005";
    message.data = std::string(400, 'c');
    const LongMessageWrite written =
        SegmentLongMessage(home_ / "Q/", message, LongMessageKind::kGsmText);
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 3u);
    const std::string queue = home_ / "Q/";
    const std::string first = written.paths[0].substr(queue.size());

    std::vector<QueuedMessage> others;
    ASSERT_TRUE(ClaimOtherSegments(queue, first, &others));
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(queue + others[0].name, written.paths[1]);
    EXPECT_EQ(queue + others[1].name, written.paths[2]);
    EXPECT_EQ(others[1].message.udh.substr(8), "0303");
    others.clear();

    {
        // Another thread holds the last segment: nothing stays claimed here.
        const platform::FileClaim busy = ClaimQueueFile(written.paths[2]);
        ASSERT_TRUE(busy.Valid());
        EXPECT_FALSE(ClaimOtherSegments(queue, first, &others));
        EXPECT_TRUE(others.empty());
        EXPECT_TRUE(ClaimQueueFile(written.paths[1]).Valid());
    }
    ASSERT_EQ(std::remove(written.paths[1].c_str()), 0);
    EXPECT_FALSE(ClaimOtherSegments(queue, first, &others));
    EXPECT_TRUE(ClaimQueueFile(written.paths[2]).Valid());
}

}  // namespace
}  // namespace msgrelay::routing
