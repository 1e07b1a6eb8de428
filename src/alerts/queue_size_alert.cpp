/*
 * Decides from each queue count whether to send an over-limit warning, at most one per interval,
 * or a single resolved notice after an alert.
 */
#include "alerts/queue_size_alert.h"

#include <cstdio>

#include "platform/event_sink.h"

namespace msgrelay::alerts {

std::optional<QueueSizeNotice> QueueSizeAlert::Observe(uint64_t queued, uint64_t limit,
                                                       std::time_t now) {
    if (limit == 0) {
        return std::nullopt;
    }
    char text[160];
    if (queued > limit) {
        // Example: after an alert at 1000, counts over the limit at 2000 stay silent; the next
        // alert can go out at 4600 or later.
        if (lastAlert_ && now - *lastAlert_ < kQueueSizeAlertIntervalSeconds) {
            return std::nullopt;
        }
        lastAlert_ = now;
        alerted_ = true;
        std::snprintf(text, sizeof text,
                      "Message Queue Size Alert:  %llu messages are in the outbound SMS queue",
                      static_cast<unsigned long long>(queued));
        return QueueSizeNotice{platform::kEventWarning, text};
    }
    // lastAlert_ is kept after a resolved notice, so a new excess within the interval of the last
    // alert stays silent.
    if (!alerted_) {
        return std::nullopt;
    }
    alerted_ = false;
    std::snprintf(text, sizeof text,
                  "Resolved:  Message Queue Size no longer exceeds threshold (%llu messages in "
                  "outbound SMS queue)",
                  static_cast<unsigned long long>(queued));
    return QueueSizeNotice{platform::kEventInformation, text};
}

}  // namespace msgrelay::alerts
