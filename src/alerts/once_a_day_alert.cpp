/*
 * Decides from a marker file's modification date whether an alert already went out on the current
 * local day, and raises it through ReportEventAlert when it did not. A stale marker is unlinked
 * first, and an exclusive create of a new one picks the single caller that raises the alert.
 */
#include "alerts/once_a_day_alert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay {
namespace {

bool SameLocalDay(std::time_t a, std::time_t b) {
    std::tm x{};
    std::tm y{};
    localtime_r(&a, &x);
    localtime_r(&b, &y);
    // Compares year and day of year, both in local time, so 23:59 and 00:01 fall on different
    // days.
    return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

// Creates the marker exclusively. A missing directory is created and the create tried once more.
bool CreateMarker(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, platform::kFileMode));
        if (fd.Valid()) {
            return true;
        }
        // ENOENT means a directory on the path is missing; after CreateDirectoryTree succeeds, the
        // loop tries the create once more.
        if (errno != ENOENT || !CreateDirectoryTree(path)) {
            return false;
        }
    }
    return false;
}

}  // namespace

bool RaiseOnceADayAlert(const std::string& markerPath, int level, std::string_view text,
                        std::time_t now) {
    if (const auto written = platform::FileModificationTime(markerPath)) {
        if (SameLocalDay(*written, now)) {
            return false;
        }
        ::unlink(markerPath.c_str());
    }
    if (!CreateMarker(markerPath)) {
        // EEXIST means another caller created the marker first and raises the alert itself, so it
        // is not logged.
        if (errno != EEXIST) {
            DebugLogF("RaiseOnceADayAlert", "Error %d creating %s", errno, markerPath.c_str());
        }
        return false;
    }
    // The result is ignored: the marker stays even when neither the log nor the mail took the
    // alert, so it is not retried until the next day.
    ReportEventAlert(level, text);
    return true;
}

}  // namespace msgrelay
