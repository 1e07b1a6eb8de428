// The order check and the next-segment lookup over real queue directories.
#include "routing/segment_order.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "store/queue_names.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;
using testing::WriteFile;

std::string Segment(const char* recipient, uint32_t number, unsigned total, unsigned sequence) {
    return SegmentFileName("", recipient, number, total, sequence, "req");
}

class SegmentOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();  // keeps the console lines out of the test log
    }
    void TearDown() override { ::testing::internal::GetCapturedStdout(); }

    std::string Root() const { return home_ / "Q/"; }
    void Queue(const std::string& relative) { WriteFile(Root() + relative, "[SMS]\r\n"); }
    void Remove(const std::string& relative) { ::unlink((Root() + relative).c_str()); }

    GatewayHome home_;
};

TEST_F(SegmentOrderTest, ASegmentWaitsForItsLowerSiblings) {
    for (unsigned i = 1; i <= 3; ++i) {
        Queue(Segment("44-20", 5, 3, i));
    }
    struct Step {
        const char* removed;  // the sibling deleted before this step, if any
        bool waits[3];        // EarlierSegmentsQueued for segments 1, 2, 3
    };
    // Expected: a segment waits while any sibling with a lower number exists.
    const Step steps[] = {
        {nullptr, {false, true, true}},
        {"1", {false, false, true}},  // sent: 2 may go, 3 waits for 2
        {"2", {false, false, false}},
    };
    for (const Step& step : steps) {
        if (step.removed != nullptr) {
            Remove(Segment("44-20", 5, 3, static_cast<unsigned>(std::stoul(step.removed))));
        }
        for (unsigned i = 1; i <= 3; ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "removed " << (step.removed ? step.removed : "-") << " segment " << i);
            EXPECT_EQ(EarlierSegmentsQueued(Root(), Segment("44-20", 5, 3, i)), step.waits[i - 1]);
        }
    }
}

TEST_F(SegmentOrderTest, ADeletedMiddleSegmentNoLongerHoldsBackTheRest) {
    Queue(Segment("4477", 9, 3, 3));
    Queue(Segment("4477", 9, 3, 2));
    EXPECT_TRUE(EarlierSegmentsQueued(Root(), Segment("4477", 9, 3, 3)));
    Remove(Segment("4477", 9, 3, 2));  // e.g. moved to the error queue after its last failure
    EXPECT_FALSE(EarlierSegmentsQueued(Root(), Segment("4477", 9, 3, 3)));
}

TEST_F(SegmentOrderTest, OtherMessagesNeverHoldASegmentBack) {
    // Message A: "44-20" #5. Each file below would read as a lower sibling of A's segment 3 if
    // names were read from the front ("SAR-44" #20 ...) or compared loosely.
    Queue(Segment("44-20", 5, 3, 3));
    Queue(Segment("44", 0x20, 3, 1));           // B: front reading gives A's base and number
    Queue(Segment("44-20", 6, 3, 1));           // another number
    Queue(Segment("44-20", 5, 4, 1));           // another total
    Queue("SAR-44-20-5-3-1.err");               // another extension
    Queue("sub/" + Segment("44-20", 5, 3, 1));  // another directory
    EXPECT_FALSE(EarlierSegmentsQueued(Root(), Segment("44-20", 5, 3, 3)));
    // Found without regard to case, as the file system looks names up.
    Queue("sar-44-20-5-3-2.REQ");
    EXPECT_TRUE(EarlierSegmentsQueued(Root(), Segment("44-20", 5, 3, 3)));
}

TEST_F(SegmentOrderTest, NamesThatAreNotSegmentsNeverWait) {
    Queue("000003E9.req");
    Queue("SAR-x-5-0-1.req");
    Queue("SAR-x-5-2-0.req");
    for (const char* name : {"000003E9.req", "SAR-x-5-0-1.req", "SAR-x-5-2-0.req", "SAR-x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(EarlierSegmentsQueued(Root(), name));
        std::string next = name;
        EXPECT_FALSE(CheckAdditionalLongMessageSegments(Root(), &next));
        EXPECT_EQ(next, name);
    }
}

TEST_F(SegmentOrderTest, SubdirectoryNamesAreRelativeToTheRoot) {
    Queue("route1/" + Segment("+44-1", 0xabc, 2, 1));
    Queue("route1/" + Segment("+44-1", 0xabc, 2, 2));
    EXPECT_TRUE(EarlierSegmentsQueued(Root(), "route1/" + Segment("+44-1", 0xabc, 2, 2)));
    EXPECT_FALSE(EarlierSegmentsQueued(Root(), Segment("+44-1", 0xabc, 2, 2)));

    std::string next = "route1/" + Segment("+44-1", 0xabc, 2, 1);
    ASSERT_TRUE(CheckAdditionalLongMessageSegments(Root(), &next));
    EXPECT_EQ(next, "route1/" + Segment("+44-1", 0xabc, 2, 2));
}

TEST_F(SegmentOrderTest, TheNextSegmentIsTheFirstHigherOneQueued) {
    for (unsigned i = 1; i <= 4; ++i) {
        Queue(Segment("44-20", 5, 4, i));
    }
    Queue(Segment("44", 0x20, 4, 2));  // B's files never become A's next segment
    struct Case {
        unsigned sent;
        const char* removedFirst;  // a sibling deleted before the lookup
        unsigned expected;         // 0: none
    };
    const Case cases[] = {
        {1, nullptr, 2}, {2, "3", 4},      // 3 is gone: skip to 4
        {3, nullptr, 4}, {4, nullptr, 0},  // the last segment has no successor
        {1, "2", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        if (c.removedFirst != nullptr) {
            Remove(Segment("44-20", 5, 4, static_cast<unsigned>(std::stoul(c.removedFirst))));
        }
        std::string name = Segment("44-20", 5, 4, c.sent);
        const bool found = CheckAdditionalLongMessageSegments(Root(), &name);
        EXPECT_EQ(found, c.expected != 0);
        EXPECT_EQ(name, c.expected != 0 ? Segment("44-20", 5, 4, c.expected)
                                        : Segment("44-20", 5, 4, c.sent));
    }
}

TEST_F(SegmentOrderTest, TheNextSegmentIsAnnouncedOnTheConsole) {
    Queue(Segment("4477", 7, 3, 3));
    std::string name = Segment("4477", 7, 3, 1);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(CheckAdditionalLongMessageSegments(Root(), &name));
    const std::string console = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(console, "Debug:  segCount=3, segNum=3\r\n");
    EXPECT_EQ(name, Segment("4477", 7, 3, 3));
}

TEST_F(SegmentOrderTest, TheNextSegmentIsLoggedUnderItsSource) {
    home_.SetIni("[SMSGW]\r\nDebug=Yes\r\n");
    ReopenDebugLogForTesting();
    Queue(Segment("4477", 8, 2, 2));
    std::string name = Segment("4477", 8, 2, 1);
    ASSERT_TRUE(CheckAdditionalLongMessageSegments(Root(), &name));
    const std::string log = testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or("");
    EXPECT_NE(log.find("CheckAdditionalLongMessageSegments:  Next segment 2 of 2: " +
                       Segment("4477", 8, 2, 2)),
              std::string::npos)
        << log;
    ReopenDebugLogForTesting();
    SetDebugLogOptions({});
}

}  // namespace
}  // namespace msgrelay
