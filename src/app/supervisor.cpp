/*
 * Runs the gateway's supervision loop roughly once a second until shutdown is requested or the
 * shared stop byte is set. On each new hour it refreshes the local time offset and runs cleanup.
 * On each new minute it starts missing route threads, reloads lists and settings when SMSGW.INI's
 * modification time has changed, and runs a requested routing cache reset. Every pass flushes
 * counters, checks the restart trigger and joins finished workers; an empty hook is skipped.
 */
#include "app/supervisor.h"

#include <strings.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "app/route_threads.h"
#include "app/setting_keys.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/fatal_signal.h"

namespace msgrelay::app {
namespace {

struct WriteTime {
    long long seconds;
    long nanoseconds;
    bool operator==(const WriteTime&) const = default;
};

std::optional<WriteTime> IniWriteTime() {
    struct stat st {};
    // A missing file gives nullopt, so the file appearing or vanishing also compares as a change.
    if (stat((ProgramDataDirectory() + "SMSGW.INI").c_str(), &st) != 0) {
        return std::nullopt;
    }
    return WriteTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool StopRequested(const GatewayState& state) {
    return ShutdownRequested() || state.section.StopByte() != 0;
}

void Run(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

}  // namespace

bool RestartTriggered(const std::string& atStartup, const std::string& now) {
    // Case-insensitive, and a restart happens only when the current value sorts after the start-up
    // one. Because the comparison is by characters, "2" after "1" triggers a restart, but "10"
    // after "9" does not.
    return strcasecmp(now.c_str(), atStartup.c_str()) > 0;
}

void RunSupervisionLoop(GatewayState& state) {
    int lastHour = -1;
    int lastMinute = -1;
    bool iniChecked = false;  // the first check always counts as a change
    std::optional<WriteTime> iniTime;

    while (!StopRequested(state)) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);

        // Starting from -1 makes the first pass run the hourly and per-minute work at once.
        if (local.tm_hour != lastHour) {
            lastHour = local.tm_hour;
            platform::CaptureLocalTimeOffset();  // daylight saving may have moved it
            Run(state.hooks.hourlyCleanup);
        }
        if (local.tm_min != lastMinute) {
            lastMinute = local.tm_min;
            StartRouteThreads(false, state);
            Run(state.hooks.closeIdlePhpWorkers);

            const auto currentTime = IniWriteTime();
            if (!iniChecked || currentTime != iniTime) {
                iniChecked = true;
                iniTime = currentTime;
                // What was counted so far reaches its files before the pause, so a crash in
                // the first seconds after a start loses no counts.
                Run(state.hooks.flushCounters);
                // Let an editor finish writing before the file is read, still answering a stop
                // request meanwhile.
                for (int waited = 0; waited < 6000 && !StopRequested(state); waited += 500) {
                    WaitForShutdown(500);
                }
                if (StopRequested(state)) {
                    break;
                }
                Run(state.hooks.reloadLists);
                LoadGlobalSettings();
            }
            // exchange clears the flag, so each request runs the reset once.
            if (state.routingCacheResetRequested.exchange(false)) {
                Run(state.hooks.resetRoutingCache);
            }
        }

        Run(state.hooks.flushCounters);
        if (state.hooks.recheckLongMessageLocks) {
            state.hooks.recheckLongMessageLocks(false);
        }

        if (RestartTriggered(state.restartTrigger,
                             GatewaySetting(AppKey("ConfigurationUpdateTriggerRestart"), {}, 51))) {
            RequestShutdown();
            // Setting the stop byte lets every check of the section, including StopRequested, see
            // the stop too.
            state.section.SetStopByte(1);
            DebugLog("main", "Restarting for configuration update");
            break;
        }
        JoinFinishedWorkers();
        // The wait ends early when shutdown is requested.
        WaitForShutdown(1000);
    }
}

}  // namespace msgrelay::app
