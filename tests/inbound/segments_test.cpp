// Concatenated messages: segments set aside and recombined in any order, missing segments given
// up after their wait, the unnumbered segments of USASegmentFix, and headers that describe no
// segment.
#include "inbound/inbound_test_support.h"
#include "inbound/sar_segments.h"

namespace msgrelay::inbound {
namespace {

using namespace testing;

// Builds concatenated segments and reads back the one archived result; every segment shares
// reference A7.
class SegmentsTest : public InboundThreadFixture {
protected:
    InboundFileFields Segment(const std::string& text, unsigned total, unsigned sequence,
                              const std::string& sender = "+447700900009") {
        InboundFileFields f = Message(text, sender);
        char udh[32];
        // The header is length 05, element 00, element length 03, reference A7, total, sequence.
        // For example total 3 and sequence 2 give 050003A70302.
        std::snprintf(udh, sizeof udh, "050003A7%02X%02X", total, sequence);
        f.udh = udh;
        return f;
    }
    // The one recombined message, processed without a command and so archived.
    SmsMessage Recombined() {
        // Exactly one archived .SMS is expected. An empty SmsMessage is returned when there is
        // none, so the caller's checks fail instead of indexing an empty list.
        const auto archived = Archived("*.SMS");
        EXPECT_EQ(archived.size(), 1u) << ::testing::PrintToString(archived);
        return archived.empty() ? SmsMessage{} : LoadText(ArchivedText(archived[0]));
    }
};

TEST_F(SegmentsTest, SegmentsArrivingTwoThreeOneBecomeOneMessage) {
    Drop("GW00000031.in", Segment("second ", 3, 2));
    Drop("GW00000032.in", Segment("third", 3, 3));
    // Both segments count as processed: each .in becomes a waiting .SAR.
    EXPECT_EQ(Pass(), 2u);
    EXPECT_EQ(Inbound("*.SAR").size(), 2u);
    EXPECT_TRUE(Inbound("*.in").empty());
    Drop("GW00000033.in", Segment("first ", 3, 1));
    Pass();  // the last segment is set aside and the message is made
    EXPECT_TRUE(Inbound("*.SAR").empty());
    ASSERT_EQ(Inbound("*.in").size(), 1u);
    const std::string made = ReadFile(InboundSmsDirectory() + Inbound("*.in")[0]).value_or("");
    EXPECT_NE(made.find("RecombineFlag=Yes\r\n"), std::string::npos) << made;
    // The made .in is handled on this second pass, as an ordinary message with no command.
    Pass();
    const SmsMessage message = Recombined();
    // The parts join in sequence order (1, 2, 3), not in arrival order (2, 3, 1).
    EXPECT_EQ(message.data, "first second third");
    EXPECT_EQ(message.sender, "+447700900009");
    EXPECT_TRUE(message.recombine);
    EXPECT_EQ(message.udh, "");  // the concatenation header is gone with the segments
}

TEST_F(SegmentsTest, AMissingSegmentIsGivenUpAfterFiveMinutes) {
    Drop("GW00000034.in", Segment("one ", 3, 1));
    Drop("GW00000035.in", Segment("three", 3, 3));
    Pass();
    const auto waiting = Inbound("*.SAR");
    ASSERT_EQ(waiting.size(), 2u);
    for (const std::string& name : waiting) {
        // 240 seconds is four minutes, under the five-minute wait, so nothing may be given up yet.
        Age(InboundSmsDirectory() + name, 240);
    }
    Pass();
    EXPECT_EQ(Inbound("*.SAR").size(), 2u);  // four minutes: still waiting
    for (const std::string& name : waiting) {
        // 301 seconds is just past five minutes.
        Age(InboundSmsDirectory() + name, 301);
    }
    Pass();
    // As in the first test, one pass builds the message from the waiting segments and the next
    // archives it.
    Pass();
    EXPECT_TRUE(Inbound("*.SAR").empty());
    // Segment 2 never came, so only "one " and "three" are joined.
    EXPECT_EQ(Recombined().data, "one three");
}

TEST_F(SegmentsTest, AHeaderNumberingItsSegmentZeroIsAnOrdinaryMessage) {
    InboundFileFields f = Message("stands alone");
    // Sequence 0 makes ScanUdh report no segment, so the text is archived under its own name with
    // nothing set aside.
    f.udh = "050003A70300";
    Drop("GW00000036.in", f);
    EXPECT_EQ(Pass(), 1u);
    EXPECT_TRUE(Inbound("*.SAR").empty());
    ASSERT_EQ(Archived("GW00000036.SMS").size(), 1u);
    EXPECT_EQ(LoadText(ArchivedText("GW00000036.SMS")).data, "stands alone");
}

TEST_F(SegmentsTest, AHostileSenderStaysInsideTheInboundDirectory) {
    // Each hostile sender goes through SafeSenderName before it becomes part of a .SAR name.
    Drop("GW00000037.in", Segment("x", 2, 1, "../../../escape"));
    Drop("GW00000038.in", Segment("y", 2, 1, "/tmp/abs"));
    Pass();
    const auto names = Inbound("*.SAR");
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.front(), '.');
    }
}

TEST_F(SegmentsTest, UnnumberedSegmentsAreJoinedAfterAMinute) {
    // With USASegmentFix, messages that carry no concatenation header can still be set aside as
    // segments of their sender.
    Configure("USASegmentFix=Yes\r\n");
    // 153 characters makes a full segment; the 40-character text is shorter than that.
    const std::string a(153, 'a');
    const std::string b(153, 'b');
    const std::string c(40, 'c');
    // One pass after each drop, so the three are set aside in their arrival order.
    Drop("GW00000039.in", Message(a));
    Pass();
    Drop("GW0000003A.in", Message(b));
    Pass();
    Drop("GW0000003B.in", Message(c));  // short, but its sender's segments wait
    Pass();
    const auto waiting = Inbound("*.SAR");
    ASSERT_EQ(waiting.size(), 3u);
    for (const std::string& name : waiting) {
        // 61 seconds is past the one-minute wait for unnumbered segments.
        Age(InboundSmsDirectory() + name, 61);
    }
    Pass();
    Pass();
    const SmsMessage joined = Recombined();
    // The joined length is 153 + 153 + 40 = 346.
    EXPECT_EQ(joined.data.size(), 346u);
    EXPECT_EQ(joined.data, a + b + c);
}

TEST_F(SegmentsTest, ASarFileWithoutNumbersIsArchived) {
    const std::string dir = InboundSmsDirectory();
    platform::CreateDirectories(dir);
    // "stray.SAR" has none of the -reference-total-sequence parts ParseSarFileName needs, like
    // "x.SAR" in the name tests.
    ASSERT_EQ(platform::CreateFileAtomically(dir, "stray.SAR", "[SMS-IN]\r\nSender=1\r\n"), 0);
    Pass();
    EXPECT_TRUE(Inbound("*.SAR").empty());
    // A .SAR whose name cannot be parsed is archived as .SMS instead of being left to wait.
    EXPECT_EQ(Archived("stray.SMS").size(), 1u);
}

}  // namespace
}  // namespace msgrelay::inbound
