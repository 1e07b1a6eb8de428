// "Now" as the statistics counters and activity logs see it.
//
// Counter slots, counter file years, log file dates and log line stamps all follow the local
// date. They read it through StoreNow so a test can stand on 31 December of a leap year or on
// 1 January without waiting for one.
#pragma once

#include <ctime>

#include "store/store_time.h"

namespace msgrelay {

// Seconds since the epoch: the fixed test time when one is set, else the system clock.
std::time_t StoreNow();

// The local date and time of StoreNow().
inline SmsDateTime StoreLocalNow() {
    return LocalDateTime(StoreNow());
}

// Fixes StoreNow() at `when`; 0 returns to the system clock. For tests.
void SetStoreTimeForTesting(std::time_t when);

}  // namespace msgrelay
