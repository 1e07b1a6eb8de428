/*
 * Waits measured on the platform millisecond tick count: a sleep that ends early on shutdown, and
 * a polled interval check.
 */
#include "core/wait.h"

#include "core/lifecycle.h"
#include "platform/clock.h"

namespace msgrelay {

uint32_t SleepUntilElapsed(uint32_t ms, uint32_t since) {
    if (ms != 0) {
        // Caps the loop at two 1 ms sleeps per millisecond asked for, so the wait ends even if the
        // measured time never reaches `ms`.
        const uint64_t maxSteps = uint64_t{ms} * 2;
        for (uint64_t step = 0; step < maxSteps; ++step) {
            // Unsigned subtraction survives the tick count wrapping: since 0xFFFFFFF0 and now 0x10
            // give 32.
            if (platform::TickCount() - since >= ms || ShutdownRequested()) {
                break;
            }
            platform::SleepMs(1);
        }
    }
    return platform::TickCount();
}

bool IntervalElapsed(uint32_t ms, uint32_t& lastTick) {
    const uint32_t now = platform::TickCount();
    if (ms == 0) {
        lastTick = now;
        return true;
    }
    const uint32_t elapsed = now - lastTick;
    if (elapsed < ms) {
        return false;
    }
    // Keep the rhythm when the check ran one tick late.
    lastTick = elapsed == ms + 1 ? now - 1 : now;
    return true;
}

}  // namespace msgrelay
