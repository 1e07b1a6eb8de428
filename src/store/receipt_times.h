// How long delivery receipts take, per route: from a message's submission to the SMSC until
// the SMSC's receipt for it came back, as a histogram of fixed bounds.
//
// Kept in one route counter file per year ("<route>-<year>-RCPTTIME.CTR", route_counters.h) whose
// slots are not days: slot i counts the receipts of bucket i (at most kReceiptTimeBounds[i]
// seconds and more than the bound before it; the last bucket: more than the largest bound),
// then the sum of all the times as milliseconds under 1000 plus whole seconds in two slots
// (low and high 32 bits), the three changed together under the route counters' lock. A count
// reaches the file at once, so a restart or kill -9 loses none. Read back over all the years'
// files, the histogram grows through the gateway's whole life.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/counter_block.h"

namespace msgrelay {

inline constexpr uint32_t kReceiptTimeBounds[] = {1,   2,   5,    10,   30,   60,    120,
                                                  300, 600, 1800, 3600, 7200, 21600, 86400};
inline constexpr size_t kReceiptTimeBuckets = std::size(kReceiptTimeBounds) + 1;

struct ReceiptTimes {
    std::array<uint64_t, kReceiptTimeBuckets> buckets{};  // per bucket, not cumulative
    uint64_t sumMilliseconds = 0;

    uint64_t Count() const;
    void Add(const ReceiptTimes& more);
};

// The bucket of a receipt that came `milliseconds` after its submission.
size_t ReceiptTimeBucket(uint64_t milliseconds);

// The histogram held in a block, and one receipt added to a block.
ReceiptTimes DecodeReceiptTimes(const CounterBlock& block);
void AddReceiptTime(CounterBlock& block, uint64_t milliseconds);

// Counts one receipt of `route` in this year's file.
void CountReceiptTime(std::string_view route, uint64_t milliseconds);

// The route's histogram over every year's file in the private data directory.
ReceiptTimes ReadReceiptTimes(std::string_view route);

}  // namespace msgrelay
