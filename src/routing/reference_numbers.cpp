/*
 * Hands out the 8-bit concatenation reference from a mutex-guarded counter seeded once from the
 * clock, and the message number from the store's unique ids.
 */
#include "routing/reference_numbers.h"

#include <ctime>

#include "store/unique_ids.h"

namespace msgrelay {

ReferenceCounter::ReferenceCounter(Clock now)
    : now_(now ? std::move(now) : Clock([] { return static_cast<int64_t>(std::time(nullptr)); })) {}

uint8_t ReferenceCounter::Next() {
    std::lock_guard lock(mutex_);
    if (!started_) {
        started_ = true;
        // At 1000 seconds the seed is 232 (1000 - 3 × 256).
        last_ = static_cast<uint8_t>(now_() & 0xFF);
    } else {
        last_ = static_cast<uint8_t>(last_ + 1);
    }
    return last_;
}

ReferenceCounter& ProcessReferenceCounter() {
    static ReferenceCounter counter;
    return counter;
}

uint32_t NextMessageNumber() {
    return NextUniqueId();
}

}  // namespace msgrelay
