/*
 * Names each symbolic link skipped by directory walks once in the debug log.
 * InstallSkippedLinkReport hooks the reporter into the platform walks, and a process-wide set
 * under one mutex holds the paths already named.
 */
#include "store/skipped_links.h"

#include <mutex>
#include <unordered_set>

#include "core/debug_log.h"
#include "platform/files.h"

namespace msgrelay {
namespace {

// Paths already reported, shared by every thread that walks a directory.
struct Reported {
    std::mutex mutex;
    std::unordered_set<std::string> paths;  // guarded by mutex
    bool full = false;                      // guarded by mutex
};

Reported& Shared() {
    static Reported reported;
    return reported;
}

}  // namespace

void InstallSkippedLinkReport() {
    platform::SetSkippedLinkReporter(ReportSkippedLink);
}

void ReportSkippedLink(const std::string& path) {
    Reported& reported = Shared();
    bool becameFull = false;
    {
        std::lock_guard lock(reported.mutex);
        // Once full, nothing more is logged; a path seen before returns quietly.
        if (reported.full || !reported.paths.insert(path).second) {
            return;
        }
        // The set is cleared when it first passes the cap, freeing its memory; the path that
        // tipped it over is not itself named.
        if (reported.paths.size() > kMaxReportedLinks) {
            reported.full = becameFull = true;
            reported.paths.clear();
        }
    }
    if (becameFull) {
        DebugLog("ListDirectory", "Too many symbolic links: further ones are not reported");
        return;
    }
    DebugLogF("ListDirectory", "Symbolic link %s left alone: links are never followed",
              path.c_str());
}

}  // namespace msgrelay
