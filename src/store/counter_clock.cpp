/*
 * StoreNow returns the system clock unless SetStoreTimeForTesting fixed a time, held in one
 * relaxed atomic that any thread may read or set.
 */
#include "store/counter_clock.h"

#include <atomic>

namespace msgrelay {
namespace {

std::atomic<std::time_t> gFixedTime{0};

}  // namespace

std::time_t StoreNow() {
    const std::time_t fixed = gFixedTime.load(std::memory_order_relaxed);
    // 0 marks "no fixed time", so the epoch itself cannot be fixed.
    return fixed != 0 ? fixed : std::time(nullptr);
}

void SetStoreTimeForTesting(std::time_t when) {
    gFixedTime.store(when, std::memory_order_relaxed);
}

}  // namespace msgrelay
