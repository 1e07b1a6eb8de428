/*
 * Tests the gateway-wide statistics counters. Each daily counter lives in a yearly .CTR file of
 * 366 four-byte slots (1464 bytes) indexed by day of year, and each queue size lives in slot 0 of
 * a file with no year in its name. Before each test the counters are initialised, and afterwards
 * they are closed. The store clock is pinned to 31 December 2024, the 366th day of a leap year, so
 * daily counts land in slot 365. Tests that write a counter file themselves close the counters
 * first, so that the next count opens and reads that file.
 */
#include "store/stat_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/counters_test_support.h"
#include "store/route_counters.h"

namespace msgrelay {
namespace {

using testing::FileSize;
using testing::GatewayHome;
using testing::ScopedStoreTime;
using testing::SlotOnDisk;
using testing::WriteCounterFile;

// 2024 is a leap year, so noon on its last day is day 366 and counts go to slot 365 rather than
// 364.
constexpr SmsDateTime kLeapNewYearsEve{2024, 12, 31, 12, 0, 0};

class GlobalCountersTest : public ::testing::Test {
protected:
    void SetUp() override { InitStatCounters(); }
    void TearDown() override { CloseCounters(); }

    std::string Stats(const std::string& name) const { return home_ / ("STATS/" + name); }

    GatewayHome home_;
    // Holds the store's notion of now for the whole test; time_.Set moves it, for example across
    // the year boundary.
    ScopedStoreTime time_{kLeapNewYearsEve};
};

TEST_F(GlobalCountersTest, FileNamesCarryTheYearExceptForQueueSizes) {
    struct Case {
        unsigned index;
        const char* expected;
    };
    // An index that names no counter gives an empty file name.
    const Case cases[] = {
        {kSmsSubmitCounter, "SMSSUBMIT-2024.CTR"},
        {kSmsSentCounter, "SMSSENT-2024.CTR"},
        {kSmsReceivedCounter, "SMSRECEIVED-2024.CTR"},
        {kSmsFailedCounter, "SMSFAILED-2024.CTR"},
        {kSmsRetryCounter, "SMSRETRY-2024.CTR"},
        {kMmsInModemCounter, "MMSIN-MODEM-2024.CTR"},
        {kSmsQSizeCounter, "SMSQSIZE.CTR"},
        {kSmsInQSizeCounter, "SMSINQSIZE.CTR"},
        {kSmsRcptQSizeCounter, "SMSRCPTQSIZE.CTR"},
        {9, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatCounterFileName(c.index, 2024), c.expected) << c.index;
    }
}

TEST_F(GlobalCountersTest, LastDayOfALeapYearCountsInSlot365) {
    // 3 + 1 = 4, all counted on day 366; the neighbouring slot 364 must stay zero.
    CountEvent(kSmsSentCounter, 3);
    CountEvent(kSmsSentCounter);
    FlushCounters();
    const std::string file = Stats("SMSSENT-2024.CTR");
    EXPECT_EQ(FileSize(file), 1464u);
    EXPECT_EQ(SlotOnDisk(file, 365), 4u);
    EXPECT_EQ(SlotOnDisk(file, 364), 0u);
    EXPECT_EQ(ReadCounter("SMSSENT").today, 4u);
    EXPECT_EQ(ReadCounter("smssent").last7, 4u);  // names compare without regard to case
}

// What a kill -9 would find: every count is in the file without a flush.
TEST_F(GlobalCountersTest, EachCountIsInTheFileAtOnce) {
    // No FlushCounters between counting and reading the disk: the slot already holds 2.
    CountEvent(kSmsSubmitCounter, 2);
    EXPECT_EQ(SlotOnDisk(Stats("SMSSUBMIT-2024.CTR"), 365), 2u);
    CountEvent(kSmsSubmitCounter);
    // Taking one from an empty queue size leaves it at zero, so adding 5 afterwards reads 5, not
    // 4.
    UncountEvent(kSmsQSizeCounter);
    CountEvent(kSmsQSizeCounter, 5);
    EXPECT_EQ(SlotOnDisk(Stats("SMSSUBMIT-2024.CTR"), 365), 3u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 0), 5u);
    EXPECT_EQ(ReadCounter("SMSSUBMIT").today, 3u);
}

TEST_F(GlobalCountersTest, FirstCountOfTheNewYearWritesTheOldBlocksAndOpensNewFiles) {
    time_.Set({2024, 12, 31, 23, 59, 59});
    CountEvent(kSmsSentCounter, 5);
    CountEvent(kSmsFailedCounter, 2);

    time_.Set({2025, 1, 1, 0, 0, 1});
    CountEvent(kSmsSubmitCounter);  // any counter turns the year over for all of them
    // Written by the turnover itself, without a flush.
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 365), 5u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSFAILED-2024.CTR"), 365), 2u);

    CountEvent(kSmsSentCounter, 7);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2025.CTR"), 0), 7u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSSUBMIT-2025.CTR"), 0), 1u);
    // The 7 of 2025 went to the new file; the old file's slot 0 is still zero and its slot 365
    // still holds 5.
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 0), 0u);  // the old file kept its own slots
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 365), 5u);
    EXPECT_FALSE(testing::Exists(Stats("SMSSUBMIT-2024.CTR")));

    const CounterTotals sent = ReadCounter("SMSSENT");
    EXPECT_EQ(sent.today, 7u);
    // last7 and last30 are 7 today plus the 5 counted on 2024's day 366.
    EXPECT_EQ(sent.last7, 12u);
    EXPECT_EQ(sent.last30, 12u);
}

TEST_F(GlobalCountersTest, QueueSizesUseSlotZeroAndNeverGoBelowZero) {
    // Trace: 0 - 1 stops at 0; then + 3 gives 3, - 5 stops at 0, + 2 gives 2 and - 1 gives 1. All
    // three windows report that single slot-0 value.
    UncountEvent(kSmsQSizeCounter);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 0), 0u);

    CountEvent(kSmsQSizeCounter, 3);
    UncountEvent(kSmsQSizeCounter, 5);
    CountEvent(kSmsQSizeCounter, 2);
    UncountEvent(kSmsQSizeCounter);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 0), 1u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 365), 0u);  // not today's slot
    EXPECT_EQ(ReadCounter("SMSQSIZE"), (CounterTotals{1, 1, 1}));

    // A daily counter likewise stops at zero.
    CountEvent(kSmsRetryCounter, 1);
    // 1 - 4 stops at 0 instead of wrapping.
    UncountEvent(kSmsRetryCounter, 4);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSRETRY-2024.CTR"), 365), 0u);
}

TEST_F(GlobalCountersTest, QueueSizeNowIsTheCountInMemoryOrTheFileBeforeTheFirstCount) {
    CountEvent(kSmsInQSizeCounter, 4);
    UncountEvent(kSmsInQSizeCounter);
    // 4 - 1 = 3, read from memory.
    EXPECT_EQ(QueueSizeNow(kSmsInQSizeCounter), 3u);
    EXPECT_EQ(ReadCounter("SMSINQSIZE").today, 3u);  // the file holds it too

    CloseCounters();
    WriteCounterFile(Stats("SMSRCPTQSIZE.CTR"), {{0, 7}});
    // After CloseCounters, the 7 written into the file is what QueueSizeNow reports. Counting once
    // more makes it 8.
    EXPECT_EQ(QueueSizeNow(kSmsRcptQSizeCounter), 7u);
    EXPECT_EQ(QueueSizeNow(kSmsInQSizeCounter), 3u);  // written when it was closed
    CountEvent(kSmsRcptQSizeCounter);
    EXPECT_EQ(QueueSizeNow(kSmsRcptQSizeCounter), 8u);
    EXPECT_EQ(QueueSizeNow(kSmsSentCounter), 0u);  // not a queue size
}

TEST_F(GlobalCountersTest, ShortFileIsResetToZerosWhenOpened) {
    CloseCounters();
    // A 6-byte file is shorter than one block. The 7 in its slot 0 is discarded along with the
    // fragment, and the file becomes 1464 zero bytes before today's count is added.
    testing::WriteFile(Stats("SMSRECEIVED-2024.CTR"), std::string("\x07\x00\x00\x00\x09\x09", 6));
    CountEvent(kSmsReceivedCounter);
    // Reset on disk at the open, before any flush.
    EXPECT_EQ(FileSize(Stats("SMSRECEIVED-2024.CTR")), 1464u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSRECEIVED-2024.CTR"), 0), 0u);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSRECEIVED-2024.CTR"), 0), 0u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSRECEIVED-2024.CTR"), 365), 1u);
}

TEST_F(GlobalCountersTest, WholeFileIsKeptAndCountedOn) {
    CloseCounters();
    WriteCounterFile(Stats("SMSSENT-2024.CTR"), {{0, 11}, {365, 40}});
    CountEvent(kSmsSentCounter, 2);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 0), 11u);
    // A full-size file keeps its slots: 40 + 2 = 42 in slot 365, and slot 0 is untouched.
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 365), 42u);
}

TEST_F(GlobalCountersTest, ReadersCrossOneJanuaryIntoThePreviousYearsFile) {
    // 2023 has 365 days: its day 366 slot is never part of a window. On 3 January 2024 the 7
    // days reach back to day 362 of 2023 (slot 361), the 30 days to day 339 (slot 338).
    WriteCounterFile(Stats("SMSFAILED-2023.CTR"),
                     {{364, 1}, {363, 2}, {361, 4}, {360, 8}, {338, 16}, {337, 32}, {365, 64}});
    WriteCounterFile(Stats("SMSFAILED-2024.CTR"), {{0, 100}, {1, 200}, {2, 400}, {3, 800}});

    time_.Set({2024, 1, 3, 9, 0, 0});
    // Today is slot 2 (400). Slot 3 (800) is a later day and is not counted. Slot 365 of 2023 (64)
    // is outside every window. Slot 337 (32) is one day beyond the 30-day reach.
    EXPECT_EQ(ReadCounter("SMSFAILED"),
              (CounterTotals{400, 700 + 1 + 2 + 4, 700 + 1 + 2 + 4 + 8 + 16}));

    // A leap previous year: on 1 January 2025 the windows start at 2024's day 366.
    WriteCounterFile(Stats("SMSFAILED-2025.CTR"), {{0, 1000}});
    EXPECT_EQ(ReadCounter("SMSFAILED").today, 400u);  // still 3 January 2024: 2025 not read
    time_.Set({2025, 1, 1, 9, 0, 0});
    // Days 361..366 of 2024 are slots 360..365; the 30 days reach day 338 (slot 337).
    WriteCounterFile(Stats("SMSFAILED-2024.CTR"),
                     {{365, 5}, {360, 6}, {359, 7}, {337, 8}, {336, 9}});
    // Today is 2025's slot 0 (1000). Slots 360 and 365 of 2024 (6 and 5) fall in the 7 days. Slots
    // 359 and 337 (7 and 8) fall only in the 30 days. Slot 336 (9) is outside both.
    EXPECT_EQ(ReadCounter("SMSFAILED"), (CounterTotals{1000, 1000 + 5 + 6, 1000 + 5 + 6 + 7 + 8}));

    // A missing file reads as zeros.
    EXPECT_EQ(ReadCounter("SMSRETRY"), (CounterTotals{}));
    // A name carrying a path component also reads as zeros.
    EXPECT_EQ(ReadCounter("../SMSSENT"), (CounterTotals{}));
}

TEST_F(GlobalCountersTest, InitRecountsTheQueuesAndReplacesStaleSizes) {
    CloseCounters();
    WriteCounterFile(Stats("SMSQSIZE.CTR"), {{0, 99}});
    WriteCounterFile(Stats("smsinqsize.ctr"), {{0, 98}});  // another spelling of the same file
    const auto put = [&](const std::string& name) { testing::WriteFile(home_ / name, "x"); };
    // Outbound: counted are a.REQ, b.req and the route subdirectory's c.REQ.
    put("Q/a.REQ");
    put("Q/b.req");
    put("Q/x.ERR");
    put("Q/MMSQ__note.REQ");
    put("Q/RT_-_SMPP - hub_-_/c.REQ");
    put("Q/RT_-_SMPP - hub_-_/MMSQ__n.REQ");
    put("Q/MMSQ__x/d.REQ");
    put("Q/DELAYQ/20250101/1200/e.REQ");
    // Inbound: a.IN, b.REC, 20240101/d.in as messages; c.RCT and 00ABCDEF/e.rct as receipts.
    put("SMS-IN/a.IN");
    put("SMS-IN/b.REC");
    put("SMS-IN/c.RCT");
    put("SMS-IN/z.SMS");
    put("SMS-IN/20240101/d.in");
    put("SMS-IN/00ABCDEF/e.rct");
    put("SMS-IN/20240101/deeper/f.IN");

    // InitStatCounters replaces the stale 99 and 98 with counts taken from the queue directories.
    // It leaves a single upper-case SMSINQSIZE.CTR.
    InitStatCounters();
    FlushCounters();
    EXPECT_FALSE(testing::Exists(Stats("smsinqsize.ctr")));
    // Three outbound files count: x.ERR, the MMSQ__ entries and the DELAYQ file are left out.
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 0), 3u);
    EXPECT_EQ(SlotOnDisk(Stats("SMSINQSIZE.CTR"), 0), 3u);
    // Both receipts count: c.RCT at the top level and e.rct one directory down.
    EXPECT_EQ(SlotOnDisk(Stats("SMSRCPTQSIZE.CTR"), 0), 2u);
    EXPECT_TRUE(testing::Exists(home_ / "Q/MMSQ__x/d.REQ"));  // counting removes nothing
}

TEST_F(GlobalCountersTest, InitKeepsTheDailyCounters) {
    CountEvent(kSmsSubmitCounter, 6);
    // Re-initialising does not reset daily counters: 6 is on disk, and one more count gives 7.
    InitStatCounters();  // writes what is open before it starts over
    EXPECT_EQ(SlotOnDisk(Stats("SMSSUBMIT-2024.CTR"), 365), 6u);
    CountEvent(kSmsSubmitCounter);
    FlushCounters();
    EXPECT_EQ(SlotOnDisk(Stats("SMSSUBMIT-2024.CTR"), 365), 7u);
}

TEST_F(GlobalCountersTest, UnknownIndexCountsNothing) {
    CountEvent(kStatCounterCount, 1);
    UncountEvent(99, 1);
    FlushCounters();
    // Only the three queue-size files exist: an out-of-range index creates no file of its own.
    EXPECT_EQ(platform::ListDirectory(home_ / "STATS/", "*"),
              (std::vector<std::string>{"SMSINQSIZE.CTR", "SMSQSIZE.CTR", "SMSRCPTQSIZE.CTR"}));
}

// Four workers each make 2000 rounds while a flusher thread keeps writing. Every count must
// survive the interleaving.
TEST_F(GlobalCountersTest, ConcurrentCountsAndFlushesLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kCounts = 2000;
    std::atomic<bool> counting{true};
    std::thread flusher([&] {
        while (counting.load()) {
            FlushCounters();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < kCounts; ++i) {
                CountEvent(kSmsSentCounter);
                CountEvent(kSmsQSizeCounter);
                UncountEvent(kSmsQSizeCounter);
                CountRouteEvent("SMPP - hub", kRouteSent);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    counting.store(false);
    flusher.join();
    FlushCounters();
    // 4 × 2000 = 8000 sends in today's slot.
    EXPECT_EQ(SlotOnDisk(Stats("SMSSENT-2024.CTR"), 365), uint32_t{kThreads * kCounts});
    // Each worker's count/uncount pairs cancel, so the queue size ends at 0.
    EXPECT_EQ(SlotOnDisk(Stats("SMSQSIZE.CTR"), 0), 0u);
    // The route counter file sits in the gateway home, not in STATS.
    EXPECT_EQ(SlotOnDisk(home_ / "SMPP - hub-2024.CTR", 365), uint32_t{kThreads * kCounts});
}

}  // namespace
}  // namespace msgrelay
