// What start-up tells the person who started the gateway: the banner, the data directory, the
// routes with their link kind, the listeners, the settings check's problems as warnings, and
// one "ready" line. Every line goes to standard error as "msgrelay: ..." and, while Debug is
// on, into SMSDEBUG.LOG under the same source (which echoes it to standard error itself).
#pragma once

#include <string_view>

#include "app/gateway_state.h"

namespace msgrelay::app {

void Say(std::string_view text);

// The banner and the data directories.
void ReportStart();
// Every problem `msgrelay check` would report, as a warning: the gateway starts all the same.
void ReportSettingsWarnings();
// The route list, in order, with each route's link kind.
void ReportRoutes();
// The listeners that bound, with their ports.
void ReportListeners(const ListenerSlots& listeners);
// The web server's reach when it answers loopback peers only (a line, or nothing).
void ReportWebServerReach();
// The last line of start-up.
void ReportReady();

}  // namespace msgrelay::app
