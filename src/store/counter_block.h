// The day-counter block: one year of per-day totals as the counter files store it.
//
// A block is 366 little-endian 32-bit unsigned slots (1464 bytes); slot d-1 holds the total of
// day-of-year d. The day-of-year follows the gateway's calendar rule: from March on, a year
// divisible by 4 has one more day. The status pages read today's total and the totals of the
// last 7 and 30 days, which on the first days of January reach back into the previous year's
// block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "store/store_time.h"

namespace msgrelay {

inline constexpr unsigned kCounterDays = 366;
inline constexpr size_t kCounterBlockBytes = kCounterDays * 4;  // 1464

// 366 for a year divisible by 4, else 365.
unsigned DaysInCounterYear(int year);

// 1 to 366: the days of the months before `month` plus `day`, plus 1 from March on in a year
// divisible by 4. A month outside 1..12 is taken as the nearest of them and the result is kept
// within 1..366, so a malformed date can never address a slot outside the block.
unsigned DayOfYear(int year, int month, int day);
inline unsigned DayOfYear(const SmsDateTime& t) {
    return DayOfYear(t.year, t.month, t.day);
}

struct CounterBlock {
    std::array<uint32_t, kCounterDays> slots{};

    // Adds `n` to slot `index` (0-based), stopping at the largest value instead of wrapping.
    void Add(unsigned index, uint32_t n);
    // Subtracts `n` from slot `index`, stopping at 0.
    void Subtract(unsigned index, uint32_t n);

    bool operator==(const CounterBlock&) const = default;
};

// The 1464-byte file form.
using CounterBlockBytes = std::array<unsigned char, kCounterBlockBytes>;
CounterBlockBytes EncodeCounterBlock(const CounterBlock& block);
// Reads `size` bytes of the file form; slots past the end (a short file) stay 0.
CounterBlock DecodeCounterBlock(const unsigned char* bytes, size_t size);

// Totals for the status pages. Sums are 64-bit so 30 full slots cannot overflow.
struct CounterTotals {
    uint64_t today = 0;
    uint64_t last7 = 0;
    uint64_t last30 = 0;

    bool operator==(const CounterTotals&) const = default;
};

// Today's slot and the sums of today and the preceding 6 and 29 days. Days before 1 January
// continue backwards from the last day of `previousYear` (day 366 or 365 by the calendar rule
// applied to `year` - 1).
CounterTotals SumCounterWindows(const CounterBlock& thisYear, const CounterBlock& previousYear,
                                const SmsDateTime& today);

}  // namespace msgrelay
