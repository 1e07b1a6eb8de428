#include "store/route_counters.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/counters_test_support.h"
#include "store/stat_counters.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;
using testing::ScopedStoreTime;
using testing::SlotOnDisk;
using testing::WriteCounterFile;

TEST(RouteCounterNameTest, RouteNameYearAndKind) {
    struct Case {
        const char* route;
        unsigned kind;
        bool mms;
        const char* expected;  // "" for no file
    };
    const Case cases[] = {
        {"SMPP - hub", kRouteSent, false, "SMPP - hub-2024.CTR"},
        {"SMPP - hub", kRouteReceived, false, "SMPP - hub-2024-RECEIVED.CTR"},
        {"SMPP - hub", kRouteRetry, false, "SMPP - hub-2024-RETRY.CTR"},
        {"SMPP - hub", kRouteFailed, false, "SMPP - hub-2024-FAILED.CTR"},
        {"HTTP - a:b/c\\d", kRouteSent, false, "HTTP - a-b-c-d-2024.CTR"},
        {"modem1", kRouteFailed, true, "MMSCROUTE--modem1-2024-FAILED.CTR"},
        {"SMPP - hub", 4, false, ""},
        {"", kRouteSent, false, ""},
        {".hidden", kRouteSent, false, ""},
        {"bad\nname", kRouteSent, false, ""},
    };
    for (const auto& c : cases) {
        const auto name = RouteCounterFileName(c.route, c.kind, 2024, c.mms);
        EXPECT_EQ(name.value_or(""), c.expected) << c.route << " kind " << c.kind;
    }
}

class RouteCountersTest : public ::testing::Test {
protected:
    void TearDown() override { CloseCounters(); }

    GatewayHome home_;
    ScopedStoreTime time_{{2024, 12, 31, 10, 0, 0}};
};

TEST_F(RouteCountersTest, CountsGoToTodaysSlotOfTheKindsFile) {
    CountRouteEvent("SMPP - hub", kRouteSent, 2);
    CountRouteEvent("SMPP - hub", kRouteSent);
    CountRouteEvent("SMPP - hub", kRouteRetry);
    CountRouteEvent("mmsc", kRouteReceived, 4, /*mmsRoute=*/true);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024.CTR", 365), 3u);
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024-RETRY.CTR", 365), 1u);
    EXPECT_EQ(SlotOnDisk(home_ / "MMSCROUTE--mmsc-2024-RECEIVED.CTR", 365), 4u);
    EXPECT_EQ(ReadRouteCounter("SMPP - hub", kRouteSent).today, 3u);
    EXPECT_EQ(ReadRouteCounter("mmsc", kRouteReceived, true).last30, 4u);
    EXPECT_EQ(ReadRouteCounter("mmsc", kRouteReceived, false).last30, 0u);
}

TEST_F(RouteCountersTest, IdleFilesCloseAfterFiveMinutesAndReopenWithTheirCounts) {
    CountRouteEvent("SMPP - hub", kRouteFailed);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 1u);

    time_.Advance(300);  // exactly 300 s idle: still open
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 1u);

    time_.Advance(1);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 0u);

    CountRouteEvent("SMPP - hub", kRouteFailed, 2);  // reopened: the file's count goes on
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024-FAILED.CTR", 365), 3u);
}

TEST_F(RouteCountersTest, ADirtyIdleEntryIsWrittenBeforeItCloses) {
    CountRouteEvent("UCP - x", kRouteSent, 9);
    time_.Advance(301);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 0u);
    EXPECT_EQ(SlotOnDisk(home_ / "UCP - x-2024.CTR", 365), 9u);
}

TEST_F(RouteCountersTest, NewYearCountsInTheNewYearsFile) {
    CountRouteEvent("SMPP - hub", kRouteSent, 5);
    time_.Set({2025, 1, 1, 0, 0, 1});
    CountRouteEvent("SMPP - hub", kRouteSent);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024.CTR", 365), 5u);
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2025.CTR", 0), 1u);
    EXPECT_EQ(ReadRouteCounter("SMPP - hub", kRouteSent), (CounterTotals{1, 6, 6}));
}

TEST_F(RouteCountersTest, ExistingFileIsCountedOnAndShortFileKeepsItsWholeSlots) {
    WriteCounterFile(home_ / "SMPP - a-2024.CTR", {{0, 10}, {365, 20}});
    testing::WriteFile(home_ / "SMPP - b-2024.CTR", std::string("\x05\x00\x00\x00\x01", 5));
    CountRouteEvent("SMPP - a", kRouteSent);
    CountRouteEvent("SMPP - b", kRouteSent);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - a-2024.CTR", 0), 10u);
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - a-2024.CTR", 365), 21u);
    EXPECT_EQ(testing::FileSize(home_ / "SMPP - b-2024.CTR"), 1464u);
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - b-2024.CTR", 0), 5u);
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - b-2024.CTR", 365), 1u);
}

TEST_F(RouteCountersTest, UnsafeNamesAndUnknownKindsWriteNothing) {
    CountRouteEvent(".hidden", kRouteSent);
    CountRouteEvent("bad\rname", kRouteSent);
    CountRouteEvent("SMPP - hub", 7);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 0u);
    EXPECT_TRUE(platform::ListDirectory(home_.Path(), "*.CTR").empty());
}

}  // namespace
}  // namespace msgrelay
