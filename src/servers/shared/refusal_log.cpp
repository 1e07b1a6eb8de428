/*
 * Throttles refusal lines. RefusalRate decides from a clock the caller passes; RefusalLog applies
 * one under its mutex and writes each due line to the debug log and as an event warning;
 * LogUnwritableSubmission keeps one RefusalLog per server.
 */
#include "servers/shared/refusal_log.h"

#include <sys/statvfs.h>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/clock.h"
#include "platform/event_sink.h"

namespace msgrelay::servers {

// With a 60 s interval, refusals at 0, 10, 20 and 65 s write a line at 0 s with count 1 and one at
// 65 s with count 3.
bool RefusalRate::Count(uint64_t nowMs, uint64_t* count) {
    ++silent_;
    if (written_ && nowMs - lastLineMs_ < intervalMs_) {
        return false;
    }
    written_ = true;
    lastLineMs_ = nowMs;
    *count = silent_;
    silent_ = 0;
    return true;
}

void RefusalLog::Refuse(std::string_view text) {
    uint64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (!rate_.Count(platform::MonotonicMs(), &count)) {
            return;
        }
    }
    // Only the rate check holds the lock; the line is built and written after it is released.
    std::string line(text);
    if (count > 1) {
        line += " (" + std::to_string(count) + " refused since the last line)";
    }
    DebugLog(source_, line);
    ReportEventAlert(platform::kEventWarning, line);
}

void LogUnwritableSubmission(std::string_view server, std::string_view client) {
    static RefusalLog http("ThreadProcessConnection");
    static RefusalLog smpp("SMPPServerReceiveMessageCallback");
    struct statvfs disk {};
    const std::string queue = QueueDirectory();
    // A failed statvfs counts as not full and gives the hedged wording.
    const bool full = statvfs(queue.c_str(), &disk) == 0 && disk.f_bavail == 0;
    std::string text = std::string(server) + " submission";
    if (!client.empty()) {
        text += " from " + std::string(client);
    }
    text += " refused: its queue file could not be written in " + queue +
            (full ? " (the disk is full)" : " (the disk may be full or not writable)");
    (server == "SMPP" ? smpp : http).Refuse(text);
}

}  // namespace msgrelay::servers
