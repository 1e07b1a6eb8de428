// The alert-scanning thread: checks every message-id database once, then wakes about once a
// minute for the periodic checks (the outbound queue's size, the unique-id seed).
#pragma once

#include <ctime>

#include "alerts/queue_size_alert.h"
#include "app/gateway_state.h"

namespace msgrelay::app {

void ThreadScanAlerts(GatewayState& state);

// One queue-size check: counts the outbound queue when AlertEMailQueueSize is set and mails
// what `alert` decides at `now` (seconds of a clock that does not go back).
void CheckQueueSize(alerts::QueueSizeAlert& alert, std::time_t now);

}  // namespace msgrelay::app
