#include "store/counter_block.h"

#include <gtest/gtest.h>

namespace msgrelay {
namespace {

TEST(DayOfYearTest, CumulativeMonthsAndTheDivisibleByFourRule) {
    struct Case {
        int year, month, day;
        unsigned expected;
    };
    // Expected values counted by hand from the month lengths.
    const Case cases[] = {
        {2025, 1, 1, 1},
        {2025, 1, 31, 31},
        {2025, 2, 1, 32},
        {2025, 2, 28, 59},
        {2025, 3, 1, 60},
        {2025, 12, 31, 365},
        {2024, 2, 28, 59},
        {2024, 2, 29, 60},
        {2024, 3, 1, 61},
        {2024, 12, 31, 366},
        {2023, 12, 28, 362},
        {2024, 7, 4, 186},
        // The gateway's rule counts every year divisible by 4 as long, 2100 included.
        {2100, 12, 31, 366},
        {2100, 3, 1, 61},
        // Malformed months stay inside the block.
        {2025, 0, 5, 5},
        {2025, 13, 31, 365},
        {2024, 12, 40, 366},
        {2025, 1, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(CounterBlockTest, FileFormIsLittleEndianSlotAfterSlot) {
    CounterBlock block;
    block.slots[0] = 0x01020304;
    block.slots[365] = 0xA0B0C0D0;
    const CounterBlockBytes bytes = EncodeCounterBlock(block);
    ASSERT_EQ(bytes.size(), 1464u);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[1], 0x03);
    EXPECT_EQ(bytes[2], 0x02);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[1460], 0xD0);
    EXPECT_EQ(bytes[1463], 0xA0);
    EXPECT_EQ(DecodeCounterBlock(bytes.data(), bytes.size()), block);
}

TEST(CounterBlockTest, ShortInputKeepsWholeSlotsAndZerosTheRest) {
    const unsigned char bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};  // two slots and a fragment
    const CounterBlock block = DecodeCounterBlock(bytes, sizeof bytes);
    EXPECT_EQ(block.slots[0], 1u);
    EXPECT_EQ(block.slots[1], 2u);
    EXPECT_EQ(block.slots[2], 0u);
}

TEST(CounterBlockTest, SubtractStopsAtZeroAndAddStopsAtTheTop) {
    CounterBlock block;
    block.Subtract(0, 1);
    EXPECT_EQ(block.slots[0], 0u);
    block.Add(0, 3);
    block.Subtract(0, 5);
    EXPECT_EQ(block.slots[0], 0u);
    block.Add(1, 0xFFFFFFF0u);
    block.Add(1, 0x20);
    EXPECT_EQ(block.slots[1], 0xFFFFFFFFu);
    block.Add(366, 1);  // outside the block: ignored, not written past the end
    EXPECT_EQ(block, [] {
        CounterBlock expected;
        expected.slots[1] = 0xFFFFFFFFu;
        return expected;
    }());
}

// Every slot of a block holds its own day number times a factor, so a sum names the days it
// covered.
CounterBlock NumberedBlock(uint32_t factor) {
    CounterBlock block;
    for (unsigned i = 0; i < kCounterDays; ++i) {
        block.slots[i] = (i + 1) * factor;
    }
    return block;
}

TEST(CounterWindowTest, WindowsReachBackIntoThePreviousYear) {
    const CounterBlock thisYear = NumberedBlock(1000);
    const CounterBlock previous = NumberedBlock(1);
    // Expected sums: day d of this year weighs 1000 * d, day d of the previous year weighs d.
    // 2025 follows leap 2024 (366 days), 2024 follows 2023 (365 days: its slot 366 is unused).
    struct Window {
        SmsDateTime today;
        uint64_t today1, last7, last30;
    };
    const auto sum = [](unsigned from, unsigned to, uint64_t factor) {
        uint64_t total = 0;
        for (unsigned d = from; d <= to; ++d) {
            total += d * factor;
        }
        return total;
    };
    const Window windows[] = {
        {{2025, 4, 10, 12, 0, 0}, 100000, sum(94, 100, 1000), sum(71, 100, 1000)},
        {{2024, 1, 3, 12, 0, 0},
         3000,
         sum(1, 3, 1000) + sum(362, 365, 1),
         sum(1, 3, 1000) + sum(339, 365, 1)},
        {{2025, 1, 1, 0, 0, 1},
         1000,
         sum(1, 1, 1000) + sum(361, 366, 1),
         sum(1, 1, 1000) + sum(338, 366, 1)},
        {{2025, 1, 30, 12, 0, 0}, 30000, sum(24, 30, 1000), sum(1, 30, 1000)},
        {{2025, 1, 29, 12, 0, 0}, 29000, sum(23, 29, 1000), sum(1, 29, 1000) + 366},
    };
    for (const auto& w : windows) {
        const CounterTotals totals = SumCounterWindows(thisYear, previous, w.today);
        EXPECT_EQ(totals.today, w.today1) << FormatCompactTime(w.today);
        EXPECT_EQ(totals.last7, w.last7) << FormatCompactTime(w.today);
        EXPECT_EQ(totals.last30, w.last30) << FormatCompactTime(w.today);
    }
}

}  // namespace
}  // namespace msgrelay
