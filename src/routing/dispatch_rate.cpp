/*
 * Each SendInterval is one thread's own state, while the gateway slot is a single file-scope time
 * stamp that every route thread shares under gSlotMutex.
 */
#include "routing/dispatch_rate.h"

#include <mutex>

namespace msgrelay::routing {
namespace {

std::mutex gSlotMutex;
uint32_t gLastSend = 0;  // guarded by gSlotMutex
bool gAnySend = false;   // guarded by gSlotMutex

}  // namespace

uint32_t SendInterval::RemainingMs(uint32_t now) const {
    if (!sent_ || interval_ == 0) {
        return 0;
    }
    // Unsigned subtraction gives the right elapsed time across the tick wrap.
    const uint32_t elapsed = now - last_;
    return elapsed >= interval_ ? 0 : interval_ - elapsed;
}

void SendInterval::MarkSent(uint32_t now) {
    // With interval 10, last 0 and a send at 11, last becomes 10, so the next send is due at 20,
    // not 21.
    const bool keepPace = sent_ && interval_ != 0 && now - last_ == interval_ + 1;
    last_ = keepPace ? now - 1 : now;
    sent_ = true;
}

bool TakeGatewaySendSlot(uint32_t delayMs, uint32_t now) {
    if (delayMs == 0) {
        return true;
    }
    std::lock_guard<std::mutex> lock(gSlotMutex);
    if (gAnySend && now - gLastSend < delayMs) {
        return false;
    }
    gLastSend = now;
    gAnySend = true;
    return true;
}

void ResetGatewaySendSlotForTesting() {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    gAnySend = false;
}

}  // namespace msgrelay::routing
