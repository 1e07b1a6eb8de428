#include "app/alert_scanner.h"

#include "app/db_integrity.h"
#include "core/debug_log.h"
#include "core/lifecycle.h"

namespace msgrelay::app {

void ThreadScanAlerts(GatewayState& state) {
    DebugLog("ThreadScanAlerts", "Before CheckDatabaseIntegrity");
    CheckDatabaseIntegrity(false);
    DebugLog("ThreadScanAlerts", "After CheckDatabaseIntegrity");

    while (!ShutdownRequested()) {
        // About once a minute, in 2-second steps so shutdown is never kept waiting.
        for (int waited = 0; waited < 60000 && !ShutdownRequested(); waited += 2000) {
            WaitForShutdown(2000);
        }
        if (ShutdownRequested()) {
            break;
        }
        if (state.hooks.saveUniqueIdSeed) {
            state.hooks.saveUniqueIdSeed();
        }
    }
}

}  // namespace msgrelay::app
