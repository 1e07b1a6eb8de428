#include "app/alert_scanner.h"

#include "alerts/alert_mail.h"
#include "alerts/queue_size_alert.h"
#include "alerts/setting_keys.h"
#include "app/db_integrity.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "store/counter_recount.h"

namespace msgrelay::app {

// The queue-size alert after a count of the outbound queue (e-mail only: a queue that grows is
// news for the administrator's mailbox, not for the system log).
void CheckQueueSize(alerts::QueueSizeAlert& alert, std::time_t now) {
    const long limit = ParseNumberSetting(GatewaySetting(AlertKey("AlertEMailQueueSize")));
    if (limit <= 0) {
        return;  // off: no need to count
    }
    const uint32_t queued = CountOutboundQueueFiles(QueueDirectory());
    if (auto notice = alert.Observe(queued, static_cast<uint64_t>(limit), now)) {
        DebugLog("ThreadScanAlerts", notice->text);
        ReportEventToEMail(notice->level, notice->text);
    }
}

void ThreadScanAlerts(GatewayState& state) {
    DebugLog("ThreadScanAlerts", "Before CheckDatabaseIntegrity");
    CheckDatabaseIntegrity(false);
    DebugLog("ThreadScanAlerts", "After CheckDatabaseIntegrity");

    alerts::QueueSizeAlert queueSize;
    while (!ShutdownRequested()) {
        // About once a minute, in 2-second steps so shutdown is never kept waiting.
        for (int waited = 0; waited < 60000 && !ShutdownRequested(); waited += 2000) {
            WaitForShutdown(2000);
        }
        if (ShutdownRequested()) {
            break;
        }
        CheckQueueSize(queueSize, static_cast<std::time_t>(platform::MonotonicMs() / 1000));
        if (state.hooks.saveUniqueIdSeed) {
            state.hooks.saveUniqueIdSeed();
        }
    }
}

}  // namespace msgrelay::app
