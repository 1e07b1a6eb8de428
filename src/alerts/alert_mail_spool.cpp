/*
 * Writes alert mails as spool files for the MMSC, one file per recipient, in MMSCOUT under the
 * program data directory. Names come from the raised time, the process id and a process-wide
 * atomic counter. Each file is created atomically, so an existing name is never overwritten. On a
 * clash the next counter value is tried.
 */
#include "alerts/alert_mail_spool.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "alerts/alert_mail_format.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"

namespace msgrelay::alerts {
namespace {

constexpr const char* kSource = "ReportEventToEMail";

// Tried names per file before giving up: a name is taken only by another writer of this
// second, process and counter value, so one retry with the next counter value is plenty.
constexpr int kNameAttempts = 16;

// fetch_add gives each name its own counter value, even when several threads spool at once.
std::atomic<unsigned> gSpoolCounter{0};

std::string SpoolFileName(const std::tm& local) {
    char name[80];
    std::snprintf(name, sizeof name, "ALERT%04d%02d%02d%02d%02d%02d-%ld-%u.RFC",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<long>(getpid()),
                  gSpoolCounter.fetch_add(1));
    return name;
}

}  // namespace

std::string AlertSpoolDirectory() {
    return ProgramDataDirectory() + "MMSCOUT/";
}

size_t SpoolAlertMail(const std::string& directory, const AlertMailSettings& settings, int level,
                      std::string_view text, const std::tm& local) {
    if (!platform::CreateDirectories(directory)) {
        DebugLogF(kSource, "Error %d creating %s", errno, directory.c_str());
        return 0;
    }
    size_t written = 0;
    for (const std::string& recipient : settings.recipients) {
        const std::string mail = SpoolMailText(recipient, settings.sender, level, text, local);
        int error = EEXIST;
        // Only EEXIST is retried, each time with a fresh name. Any other error, or 16 clashes in a
        // row, leaves that recipient without a file.
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            error = platform::CreateFileAtomically(directory, SpoolFileName(local), mail);
        }
        if (error != 0) {
            DebugLogF(kSource, "Error %d writing the alert mail for %s to %s", error,
                      recipient.c_str(), directory.c_str());
            // A failed recipient does not stop the others; the caller sees it only as a smaller
            // count.
            continue;
        }
        ++written;
    }
    return written;
}

}  // namespace msgrelay::alerts
