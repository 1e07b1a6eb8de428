// The gateway's main sequence: start-up in its fixed order, the supervision loop, and shutdown
// in its fixed order.
#pragma once

namespace msgrelay::app {

// Runs the gateway until it is told to stop. Returns the process exit status: 0 after an
// orderly shutdown, -1 when start-up fails (a second instance, the shared section, the first
// listener thread).
int RunGateway();

}  // namespace msgrelay::app
