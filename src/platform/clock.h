// Time sources. Tick arithmetic follows the gateway's millisecond counter, which wraps at 2^32.
#pragma once

#include <cstdint>

namespace msgrelay::platform {

// Milliseconds of CLOCK_MONOTONIC.
uint64_t MonotonicMs();

// The 32-bit millisecond tick: MonotonicMs() cut to 32 bits. Differences are taken modulo 2^32.
inline uint32_t TickCount() {
    return static_cast<uint32_t>(MonotonicMs());
}

// Sleeps `ms` milliseconds, resuming after signals.
void SleepMs(unsigned ms);

}  // namespace msgrelay::platform
