/*
 * Tests the per-route counter files. A route name, kind, year and MMS flag form the file name, and
 * CountRouteEvent adds to today's day slot in the current year's file. FlushCounters writes the
 * counts and closes files that have been idle, and receipt times are kept as histograms that are
 * read back over every year. The fixture pins the store clock at 31 December 2024 and calls
 * CloseCounters in TearDown, so each test starts with no counter files open. Tests call
 * FlushCounters before reading a single slot with SlotOnDisk.
 */
#include "store/route_counters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/counters_test_support.h"
#include "store/receipt_times.h"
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
    // ':', '/' and '\' each become '-', and MMS routes get the MMSCROUTE-- prefix. Sent counts
    // have no kind suffix. An unknown kind, an empty name, a leading dot or a line break gives no
    // name.
    const Case cases[] = {
        {"SMPP - hub", kRouteSent, false, "SMPP - hub-2024.CTR"},
        {"SMPP - hub", kRouteReceived, false, "SMPP - hub-2024-RECEIVED.CTR"},
        {"SMPP - hub", kRouteRetry, false, "SMPP - hub-2024-RETRY.CTR"},
        {"SMPP - hub", kRouteFailed, false, "SMPP - hub-2024-FAILED.CTR"},
        {"HTTP - a:b/c\\d", kRouteSent, false, "HTTP - a-b-c-d-2024.CTR"},
        {"modem1", kRouteFailed, true, "MMSCROUTE--modem1-2024-FAILED.CTR"},
        {"SMPP - hub", kRouteReceiptTimes, false, "SMPP - hub-2024-RCPTTIME.CTR"},
        {"SMPP - hub", 5, false, ""},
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
    // 31 December is day 366 of the leap year 2024, so today's slot index is 365.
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
    // The MMS flag is part of the key, so the same route name read without it sees nothing.
    EXPECT_EQ(ReadRouteCounter("mmsc", kRouteReceived, false).last30, 0u);
}

TEST_F(RouteCountersTest, IdleFilesCloseAfterFiveMinutesAndReopenWithTheirCounts) {
    CountRouteEvent("SMPP - hub", kRouteFailed);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 1u);

    // A file closes only when it has been idle for more than 300 seconds: at 300 it stays open,
    // and at 301 the flush closes it.
    time_.Advance(300);  // exactly 300 s idle: still open
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 1u);

    time_.Advance(1);
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 0u);

    // Reopening reads the slot already on disk, so the earlier 1 plus the new 2 gives 3.
    CountRouteEvent("SMPP - hub", kRouteFailed, 2);  // reopened: the file's count goes on
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024-FAILED.CTR", 365), 3u);
}

TEST_F(RouteCountersTest, ADirtyIdleEntryIsWrittenBeforeItCloses) {
    // This count was never flushed, yet it reaches the file when the idle entry closes, so closing
    // does not lose it.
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
    // today is 1, and the other two totals, last30 among them, add the 5 from the 2024 file. So
    // these windows reach back across the new year.
    EXPECT_EQ(ReadRouteCounter("SMPP - hub", kRouteSent), (CounterTotals{1, 6, 6}));
}

TEST_F(RouteCountersTest, ExistingFileIsCountedOnAndShortFileKeepsItsWholeSlots) {
    WriteCounterFile(home_ / "SMPP - a-2024.CTR", {{0, 10}, {365, 20}});
    // This file holds only five bytes. Counting grows it to 1464 bytes, which is 366 four-byte
    // slots. Slot 0 keeps the 5 from its first four bytes, and the new count goes into slot 365.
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
    // CountRouteEvent rejects the receipt-time kind. None of these four calls creates any .CTR
    // file, not even an empty one.
    CountRouteEvent("SMPP - hub", kRouteReceiptTimes);  // not a day counter
    FlushCounters();
    EXPECT_EQ(OpenRouteCounterFiles(), 0u);
    EXPECT_TRUE(platform::ListDirectory(home_.Path(), "*.CTR").empty());
}

// Receipt times: each bound takes what is at most it (in whole milliseconds), the sum keeps
// its milliseconds through the carries into whole seconds and past 32 bits of seconds, and the
// histogram is read back over every year's file of the route and no other route's.
TEST(ReceiptTimesTest, BucketsAreUpToAndIncludingTheirBound) {
    const struct {
        uint64_t milliseconds;
        size_t bucket;
    } cases[] = {
        {0, 0},    {1000, 0},      {1001, 1},      {2000, 1},
        {2001, 2}, {86400000, 13}, {86400001, 14}, {UINT64_MAX / 2, 14},
    };
    // Bucket 0 takes up to 1000 ms and bucket 1 up to 2000 ms. Bucket 13 ends at 86400000 ms, one
    // day, and anything larger lands in bucket 14, the last.
    for (const auto& c : cases) {
        EXPECT_EQ(ReceiptTimeBucket(c.milliseconds), c.bucket) << c.milliseconds;
    }
    EXPECT_EQ(kReceiptTimeBuckets, 15u);
}

TEST(ReceiptTimesTest, TheSumCarriesMillisecondsAndSecondsPast32Bits) {
    CounterBlock block;
    // 999 + 1 carries into one whole second; 1500 and 2750 then add the rest. The decoded sum must
    // come back as 5250 ms in total.
    for (const uint64_t ms : {999u, 1u, 1500u, 2750u}) {
        AddReceiptTime(block, ms);
    }
    ReceiptTimes times = DecodeReceiptTimes(block);
    EXPECT_EQ(times.sumMilliseconds, 999u + 1 + 1500 + 2750);
    EXPECT_EQ(times.Count(), 4u);
    EXPECT_EQ(times.buckets[0], 2u);  // 999 and 1 ms
    EXPECT_EQ(times.buckets[1], 1u);  // 1.5 s
    EXPECT_EQ(times.buckets[2], 1u);  // 2.75 s
    // Seconds beyond what 32 bits hold, and a slot of milliseconds that stays under 1000.
    const uint64_t large = (uint64_t{1} << 32) * 1000 + 999;
    AddReceiptTime(block, large);
    AddReceiptTime(block, large);
    // Two of these push the seconds past 2^33, so the sum only matches if the seconds are held
    // wider than 32 bits.
    times = DecodeReceiptTimes(block);
    EXPECT_EQ(times.sumMilliseconds, 999u + 1 + 1500 + 2750 + 2 * large);
    EXPECT_EQ(times.buckets[14], 2u);
}

TEST_F(RouteCountersTest, ReceiptTimesReadBackOverEveryYearOfTheRouteOnly) {
    CountReceiptTime("SMPP - hub", 1500);
    CountReceiptTime("SMPP - hub", 400);
    // This name begins with the first route's whole name, so reading must match the route exactly
    // and not by prefix.
    CountReceiptTime("SMPP - hub-2", 9000);  // a route whose name begins the same
    time_.Set({2025, 1, 1, 0, 0, 1});
    CountReceiptTime("SMPP - hub", 700);
    FlushCounters();
    ASSERT_TRUE(std::filesystem::exists(home_ / "SMPP - hub-2024-RCPTTIME.CTR"));
    ASSERT_TRUE(std::filesystem::exists(home_ / "SMPP - hub-2025-RCPTTIME.CTR"));
    // The sum covers both year files: 1500 + 400 + 700 = 2600 ms, with 400 and 700 in bucket 0 and
    // 1500 in bucket 1.
    const ReceiptTimes hub = ReadReceiptTimes("SMPP - hub");
    EXPECT_EQ(hub.Count(), 3u);
    EXPECT_EQ(hub.buckets[0], 2u);
    EXPECT_EQ(hub.buckets[1], 1u);
    EXPECT_EQ(hub.sumMilliseconds, 2600u);
    // Day counters of the route are not histograms.
    CountRouteEvent("SMPP - hub", kRouteReceived, 5);
    FlushCounters();
    // The route's RECEIVED day file must not be read as a histogram, so the count stays 3.
    EXPECT_EQ(ReadReceiptTimes("SMPP - hub").Count(), 3u);
    EXPECT_EQ(ReadReceiptTimes("SMPP - hub-2").sumMilliseconds, 9000u);
    // A route with no files reads as an empty histogram.
    EXPECT_EQ(ReadReceiptTimes("SMPP - none").Count(), 0u);
}

}  // namespace
}  // namespace msgrelay
