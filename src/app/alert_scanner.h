// The alert-scanning thread: checks every message-id database once, then wakes about once a
// minute for the periodic checks.
#pragma once

#include "app/gateway_state.h"

namespace msgrelay::app {

void ThreadScanAlerts(GatewayState& state);

}  // namespace msgrelay::app
