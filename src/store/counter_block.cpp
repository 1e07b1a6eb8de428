/*
 * Day-counter arithmetic. It maps a date to its day-of-year by the year % 4 rule, and updates
 * slots with saturation instead of wrapping. It encodes and decodes the block as little-endian
 * 32-bit values, and sums today and the last 7 and 30 days, reaching into the previous year's
 * block early in January.
 */
#include "store/counter_block.h"

#include <algorithm>
#include <limits>

namespace msgrelay {
namespace {

constexpr unsigned kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

unsigned DaysInCounterYear(int year) {
    // The rule is year % 4 alone, so a year such as 2100 also counts 366 days.
    return year % 4 == 0 ? 366 : 365;
}

unsigned DayOfYear(int year, int month, int day) {
    const int m = std::clamp(month, 1, 12);
    // For 1 March 2024 this gives 59 + 1 = 60, then 61 after the leap step below. A month of 0 is
    // taken as January.
    long d = long{kDaysBeforeMonth[m - 1]} + day;
    if (m >= 3 && year % 4 == 0) {
        ++d;
    }
    // Only the total is clamped: day 0 becomes 1, and 40 February stays 71.
    return static_cast<unsigned>(std::clamp(d, 1L, long{kCounterDays}));
}

void CounterBlock::Add(unsigned index, uint32_t n) {
    if (index >= kCounterDays) {
        return;
    }
    uint32_t& slot = slots[index];
    // The comparison is written as max - slot so the test itself cannot overflow.
    slot = n > std::numeric_limits<uint32_t>::max() - slot ? std::numeric_limits<uint32_t>::max()
                                                           : slot + n;
}

void CounterBlock::Subtract(unsigned index, uint32_t n) {
    if (index >= kCounterDays) {
        return;
    }
    uint32_t& slot = slots[index];
    slot = n >= slot ? 0 : slot - n;
}

CounterBlockBytes EncodeCounterBlock(const CounterBlock& block) {
    CounterBlockBytes bytes{};
    for (unsigned i = 0; i < kCounterDays; ++i) {
        const uint32_t v = block.slots[i];
        // The low byte comes first.
        bytes[i * 4] = static_cast<unsigned char>(v);
        bytes[i * 4 + 1] = static_cast<unsigned char>(v >> 8);
        bytes[i * 4 + 2] = static_cast<unsigned char>(v >> 16);
        bytes[i * 4 + 3] = static_cast<unsigned char>(v >> 24);
    }
    return bytes;
}

CounterBlock DecodeCounterBlock(const unsigned char* bytes, size_t size) {
    CounterBlock block;
    // Bytes past one block are ignored, and a trailing partial slot (a size not a multiple of 4)
    // is not read.
    const size_t whole = std::min(size, kCounterBlockBytes) / 4;
    for (size_t i = 0; i < whole; ++i) {
        block.slots[i] = uint32_t{bytes[i * 4]} | uint32_t{bytes[i * 4 + 1]} << 8 |
                         uint32_t{bytes[i * 4 + 2]} << 16 | uint32_t{bytes[i * 4 + 3]} << 24;
    }
    return block;
}

CounterTotals SumCounterWindows(const CounterBlock& thisYear, const CounterBlock& previousYear,
                                const SmsDateTime& today) {
    const unsigned day = DayOfYear(today);
    const unsigned previousDays = DaysInCounterYear(today.year - 1);
    // Day k back from today (k = 0 is today).
    const auto slotBack = [&](unsigned k) -> uint64_t {
        // On 3 January (day 3), k = 0..2 read this year's slots 2, 1 and 0. For k = 3,
        // intoPrevious is 0, which reads the previous block's slot previousDays - 1.
        if (k < day) {
            return thisYear.slots[day - 1 - k];
        }
        const unsigned intoPrevious = k - day;  // 0: the previous year's last day
        // After a 365-day year, slot 365 of the previous block is never read.
        return intoPrevious < previousDays ? previousYear.slots[previousDays - 1 - intoPrevious]
                                           : 0;
    };
    CounterTotals totals;
    totals.today = slotBack(0);
    for (unsigned k = 0; k < 30; ++k) {
        const uint64_t v = slotBack(k);
        if (k < 7) {
            totals.last7 += v;
        }
        totals.last30 += v;
    }
    return totals;
}

}  // namespace msgrelay
