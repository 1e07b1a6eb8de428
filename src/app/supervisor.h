// The supervision loop: once a second until shutdown is requested or the stop byte is set.
// Hourly it runs the retention clean-ups; every minute it starts route threads for new routes
// and reloads the lists and global settings when SMSGW.INI changed; every second it flushes
// counters and watches ConfigurationUpdateTriggerRestart.
#pragma once

#include "app/gateway_state.h"

namespace msgrelay::app {

void RunSupervisionLoop(GatewayState& state);

// True when the trigger read now asks for a restart: it compares greater (without regard to
// case) than the value read at start-up.
bool RestartTriggered(const std::string& atStartup, const std::string& now);

}  // namespace msgrelay::app
