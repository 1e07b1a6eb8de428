// The queue-size alert's decision: after each count of the outbound queue, whether to tell the
// administrator that it grew past AlertEMailQueueSize (at most once an hour while it stays
// there) or that it is back at or below the limit (once, after an alert). Pure: the caller
// counts, passes the time and sends what it is told to.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace msgrelay::alerts {

inline constexpr std::time_t kQueueSizeAlertIntervalSeconds = 3600;

struct QueueSizeNotice {
    int level;  // platform::EventLevel
    std::string text;
};

class QueueSizeAlert {
public:
    // `limit` 0: the alert is off. `now` in seconds (any clock that does not go back).
    std::optional<QueueSizeNotice> Observe(uint64_t queued, uint64_t limit, std::time_t now);

private:
    std::optional<std::time_t> lastAlert_;  // when the last "size alert" went out
    bool alerted_ = false;                  // an alert went out and was not resolved yet
};

}  // namespace msgrelay::alerts
