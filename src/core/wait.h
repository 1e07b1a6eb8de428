// The waits of the protocol loops, on the 32-bit millisecond tick (differences modulo 2^32).
#pragma once

#include <cstdint>

namespace msgrelay {

// With `ms` not 0: sleeps in 1 ms steps until `ms` milliseconds have passed since the tick
// `since`, shutdown is requested, or 2 * `ms` steps were made. Returns the current tick.
uint32_t SleepUntilElapsed(uint32_t ms, uint32_t since);

// With `ms` 0: stores the current tick in `lastTick` and returns true. Otherwise false while
// fewer than `ms` milliseconds have passed since `lastTick`; else stores the current tick (one
// less when exactly ms + 1 have passed) and returns true.
bool IntervalElapsed(uint32_t ms, uint32_t& lastTick);

}  // namespace msgrelay
