// The gateway-wide activity log files: SMSOUT, SMSIN and SMSWEB.
//
// Each log keeps one open file and the date it was opened for. The file changes at the first
// line of another date; the whole date is compared, not only the day of the month, so a
// gateway that logs nothing for exactly a month still starts a new file.
//
// A line that cannot be written (a full disk, a file that cannot be opened) is counted, never
// half-written: what a failed write left of it is cut off again. The first line that can be
// written afterwards is preceded by one line saying how many were lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/directories.h"
#include "core/file_io.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/activity_log.h"
#include "store/activity_log_files.h"
#include "store/activity_log_format.h"
#include "store/counter_clock.h"

namespace msgrelay {
namespace {

class GlobalLogFile {
public:
    explicit GlobalLogFile(const char* prefix) : prefix_(prefix) {}

    // Writes `line` to the file of `now`'s date; with `flush` the file goes to disk afterwards.
    void Write(const SmsDateTime& now, std::string_view line, bool flush) {
        std::lock_guard lock(mutex_);
        if (!OpenFor(now)) {
            ++lost_;
            return;
        }
        if (lost_ > 0) {
            if (!Append(FormatLostLinesLine(lost_, now))) {
                ++lost_;
                return;
            }
            lost_ = 0;
        }
        if (!Append(line)) {
            ++lost_;
            return;
        }
        if (flush) {
            fdatasync(fd_.Get());
        }
    }

    void Open(const SmsDateTime& now) {
        std::lock_guard lock(mutex_);
        OpenFor(now);
    }

    void Close() {
        std::lock_guard lock(mutex_);
        fd_.Reset();
        openedFor_ = {};
    }

private:
    // Appends the whole of `text` or nothing of it.
    bool Append(std::string_view text) {
        size_t done = 0;
        if (WriteFileWithRetry(fd_.Get(), text.data(), text.size(), &done)) {
            return true;
        }
        struct stat st {};
        if (done > 0 && fstat(fd_.Get(), &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
            // Only this writer appends to the file (under mutex_), so its last `done` bytes are
            // the part of the line that got through.
            (void)ftruncate(fd_.Get(), st.st_size - static_cast<off_t>(done));
        }
        return false;
    }

    bool OpenFor(const SmsDateTime& now) {
        const SmsDateTime date{now.year, now.month, now.day, 0, 0, 0};
        if (fd_.Valid() && openedFor_ == date) {
            return true;
        }
        fd_.Reset();
        openedFor_ = {};
        char name[64];
        snprintf(name, sizeof name, "%s-%04u%02u%02u.LOG", prefix_,
                 static_cast<unsigned>(date.year), static_cast<unsigned>(date.month),
                 static_cast<unsigned>(date.day));
        const std::string dir = LogDirectory();
        const auto existing = platform::FindNameNoCase(dir, name);
        const std::string path = dir + (existing ? *existing : std::string(name));
        fd_.Reset(
            open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, platform::kFileMode));
        if (!fd_.Valid()) {
            return false;
        }
        openedFor_ = date;
        return true;
    }

    const char* prefix_;
    std::mutex mutex_;
    platform::UniqueFd fd_;
    SmsDateTime openedFor_;  // the date of the open file
    unsigned long lost_ = 0;  // lines not written since the last one that was
};

GlobalLogFile& OutboundLog() {
    static GlobalLogFile log("SMSOUT");
    return log;
}
GlobalLogFile& InboundLog() {
    static GlobalLogFile log("SMSIN");
    return log;
}
GlobalLogFile& WebLog() {
    static GlobalLogFile log("SMSWEB");
    return log;
}

// Outside the log's lock, so a slow console never holds up the writers of the file.
void EchoToConsole(const GlobalSettings& settings, std::string_view line) {
    if (settings.debug) {
        fwrite(line.data(), 1, line.size(), stdout);
        fflush(stdout);
    }
}

}  // namespace

void OpenOutboundLog() {
    if (!Settings()->disableOutLog) {
        OutboundLog().Open(StoreLocalNow());
    }
}

void LogOutbound(const OutboundLogEntry& entry) {
    const auto settings = Settings();
    if (settings->disableOutLog) {
        return;
    }
    const SmsDateTime now = StoreLocalNow();
    const std::string line = FormatOutboundLine(entry, now, settings->excludeSmsDetailsFromLog);
    OutboundLog().Write(now, line, settings->flushOutLog);
    EchoToConsole(*settings, line);
}

void LogRouteEvent(std::string_view route, std::string_view text) {
    OutboundLogEntry entry;
    entry.messageId = "System";
    entry.recipient = route;
    entry.result = text;
    LogOutbound(entry);
}

void LogInbound(const InboundLogEntry& entry) {
    const auto settings = Settings();
    if (settings->disableInLog) {
        return;
    }
    const SmsDateTime now = StoreLocalNow();
    const std::string line = FormatInboundLine(entry, now, settings->excludeSmsDetailsFromLog);
    InboundLog().Write(now, line, false);
    EchoToConsole(*settings, line);
}

void LogWeb(const WebLogEntry& entry) {
    const auto settings = Settings();
    if (settings->disableWebLog) {
        return;
    }
    const SmsDateTime now = StoreLocalNow();
    const std::string line = FormatWebLine(entry, now, settings->excludeSmsDetailsFromLog);
    WebLog().Write(now, line, false);
    EchoToConsole(*settings, line);
}

void CloseGlobalActivityLogs() {
    OutboundLog().Close();
    InboundLog().Close();
    WebLog().Close();
}

void CloseActivityLogs() {
    CloseGlobalActivityLogs();
    CloseUserActivityLog();
}

}  // namespace msgrelay
