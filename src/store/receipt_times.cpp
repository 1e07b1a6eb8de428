/*
 * Keeps a receipt-time histogram inside a counter block. The leading slots count receipts per
 * bucket, and after them come a millisecond remainder slot and a seconds sum split into low and
 * high 32-bit slots. AddTo works out the slot changes for one receipt from the block's current
 * values. AddReceiptTime applies those changes to a block in memory, and CountReceiptTime applies
 * them to the held route counter file through the same callback. ReadReceiptTimes decodes and sums
 * every year's file of a route.
 */
#include "store/receipt_times.h"

#include <algorithm>

#include "core/directories.h"
#include "platform/files.h"
#include "store/counter_file.h"
#include "store/route_counters.h"
#include "store/route_file_name.h"

namespace msgrelay {
namespace {

// The three sum slots are placed after the bucket slots, so bucket indexes and sum slots never
// overlap.
constexpr unsigned kMillisecondsSlot = kReceiptTimeBuckets + 1;
constexpr unsigned kSecondsLowSlot = kMillisecondsSlot + 1;
constexpr unsigned kSecondsHighSlot = kSecondsLowSlot + 1;
constexpr std::string_view kFileEnd = "-RCPTTIME.CTR";

// The slot changes of one receipt, made through `change(slot, n, add)` on a block as it is.
template <typename Change>
void AddTo(const CounterBlock& block, uint64_t milliseconds, Change change) {
    change(static_cast<unsigned>(ReceiptTimeBucket(milliseconds)), 1, true);
    // Keeps the remainder slot below 1000. With 700 held and a 2500 ms receipt, 700 + 500 reaches
    // 1000, so 500 is subtracted (leaving 200) and 3 seconds are added: 0.7 s + 2.5 s = 3.2 s.
    uint64_t seconds = milliseconds / 1000;
    const uint32_t rest = static_cast<uint32_t>(milliseconds % 1000);
    const uint32_t held = block.slots[kMillisecondsSlot];
    if (held + rest >= 1000) {
        change(kMillisecondsSlot, 1000 - rest, false);
        ++seconds;
    } else {
        change(kMillisecondsSlot, rest, true);
    }
    // The low slot can only take a 32-bit add or subtract, so a wrap becomes a subtraction with a
    // carry into the high slot. Low 0xFFFFFFFE plus 5 seconds gives newLow 3: 0xFFFFFFFB is
    // subtracted and 1 is added to the high slot.
    const uint64_t low = block.slots[kSecondsLowSlot];
    const uint64_t total = low + seconds;
    const uint32_t newLow = static_cast<uint32_t>(total & 0xFFFFFFFFu);
    if (newLow >= low) {
        change(kSecondsLowSlot, static_cast<uint32_t>(newLow - low), true);
    } else {
        change(kSecondsLowSlot, static_cast<uint32_t>(low - newLow), false);
    }
    if (const uint32_t carry = static_cast<uint32_t>(total >> 32); carry != 0) {
        change(kSecondsHighSlot, carry, true);
    }
}

}  // namespace

uint64_t ReceiptTimes::Count() const {
    uint64_t count = 0;
    for (const uint64_t n : buckets) {
        count += n;
    }
    return count;
}

void ReceiptTimes::Add(const ReceiptTimes& more) {
    for (size_t i = 0; i < buckets.size(); ++i) {
        buckets[i] += more.buckets[i];
    }
    sumMilliseconds += more.sumMilliseconds;
}

// Finds the first bound that is not below the time, so a time exactly on a bound counts in the
// lower bucket. 1000 ms gives bucket 0 and 1001 ms gives bucket 1. Past 86400 s the search reaches
// the end of the array, index 14, which is the last bucket.
size_t ReceiptTimeBucket(uint64_t milliseconds) {
    const auto* bound =
        std::find_if(std::begin(kReceiptTimeBounds), std::end(kReceiptTimeBounds),
                     [&](uint32_t seconds) { return milliseconds <= uint64_t{seconds} * 1000; });
    return static_cast<size_t>(bound - std::begin(kReceiptTimeBounds));
}

ReceiptTimes DecodeReceiptTimes(const CounterBlock& block) {
    ReceiptTimes times;
    for (size_t i = 0; i < kReceiptTimeBuckets; ++i) {
        times.buckets[i] = block.slots[i];
    }
    const uint64_t seconds =
        (uint64_t{block.slots[kSecondsHighSlot]} << 32) | block.slots[kSecondsLowSlot];
    times.sumMilliseconds = seconds * 1000 + block.slots[kMillisecondsSlot];
    return times;
}

void AddReceiptTime(CounterBlock& block, uint64_t milliseconds) {
    AddTo(block, milliseconds, [&](unsigned slot, uint32_t n, bool add) {
        add ? block.Add(slot, n) : block.Subtract(slot, n);
    });
}

void CountReceiptTime(std::string_view route, uint64_t milliseconds) {
    // Passes hold.Block() to AddTo so that the deltas are computed from the very values being
    // changed.
    ChangeRouteCounter(route, kRouteReceiptTimes, [&](CounterFileHold& hold) {
        AddTo(hold.Block(), milliseconds,
              [&](unsigned slot, uint32_t n, bool add) { hold.Change(slot, n, add); });
    });
}

ReceiptTimes ReadReceiptTimes(std::string_view route) {
    ReceiptTimes times;
    // Matches file names of the form stem, "-", year digits, "-RCPTTIME.CTR".
    const std::string stem = RouteFileStem(route, false) + "-";
    const std::string directory = PrivateDataDirectory();
    for (const std::string& name : platform::ListDirectory(directory, "*")) {
        // The size check makes sure the middle part is not empty. The digit check then keeps out
        // other routes sharing the prefix: for route "a", a file of route "a-b" has the middle
        // "b-" followed by digits, and is skipped.
        if (name.size() <= stem.size() + kFileEnd.size() || !name.starts_with(stem) ||
            !name.ends_with(kFileEnd)) {
            continue;
        }
        const std::string_view year =
            std::string_view(name).substr(stem.size(), name.size() - stem.size() - kFileEnd.size());
        if (!std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        times.Add(DecodeReceiptTimes(ReadCounterFile(CounterFilePath(directory, name))));
    }
    return times;
}

}  // namespace msgrelay
