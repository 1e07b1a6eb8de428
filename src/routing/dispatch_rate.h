// Send rate limits of the route threads: a route's own interval (SMSCSendLimit) and the
// gateway-wide spacing of all submissions (MessageThrottleDelay).
//
// Times are the 32-bit millisecond tick (platform::TickCount); differences are taken modulo
// 2^32, so the wrap after 49 days does not stall a route.
#pragma once

#include <cstdint>

namespace msgrelay::routing {

// One route thread's interval between submissions.
class SendInterval {
public:
    void SetIntervalMs(uint32_t interval) { interval_ = interval; }
    uint32_t IntervalMs() const { return interval_; }

    // Milliseconds still to wait at `now` before the next submission (0: go).
    uint32_t RemainingMs(uint32_t now) const;
    // Records a submission at `now`. When exactly interval + 1 ms had passed, the reference is
    // put 1 ms back, so a route polled in 1 ms steps keeps its average rate.
    void MarkSent(uint32_t now);

private:
    uint32_t interval_ = 0;
    uint32_t last_ = 0;
    bool sent_ = false;
};

// The gateway-wide spacing: takes the next slot when `delayMs` has passed since the last
// submission of any route, and then counts this one as the last. One time stamp under one
// lock, shared by every route thread. Always true for a delay of 0.
bool TakeGatewaySendSlot(uint32_t delayMs, uint32_t now);

// Forgets the shared time stamp (tests).
void ResetGatewaySendSlotForTesting();

}  // namespace msgrelay::routing
