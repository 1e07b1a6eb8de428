/*
 * Moves a claimed inbound file into a directory named after today's local date under the inbound
 * directory. The move is a rename that never replaces an existing file. It makes the day's
 * directory on demand and numbers the name when the plain name is taken.
 */
#include "inbound/inbound_archive.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/debug_log.h"
#include "core/directories.h"

namespace msgrelay::inbound {

std::string InboundArchiveDirectory() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[40];
    // tm_year counts from 1900 and tm_mon from 0, hence the two adjustments for the YYYYMMDD name.
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return InboundSmsDirectory() + "ARCHIVE/" + date + "/";
}

bool ArchiveInboundFile(const platform::FileClaim& claim, std::string_view extension) {
    const std::string& path = claim.Path();
    const std::string_view name = claim.Name();
    const std::string directory = InboundArchiveDirectory();
    // With no dot, rfind gives npos and the stem is the whole name, so the extension is simply
    // appended.
    const size_t dot = name.rfind('.');
    const std::string stem(name.substr(0, dot));
    std::string target = stem + std::string(extension);
    // A rename, not a copy: the inbound threads archive at the rate messages arrive.
    for (unsigned n = 1;; ++n) {
        int rc = platform::MoveFileNoReplace(path, directory + target);
        if (rc == ENOENT && !platform::PathExists(directory)) {
            // The day's first archived file makes the directory (not every file).
            if (!platform::CreateDirectories(directory)) {
                DebugLogF("ThreadProcessInboundSMS", "Archive directory %s cannot be created",
                          directory.c_str());
                return false;
            }
            rc = platform::MoveFileNoReplace(path, directory + target);
        }
        if (rc == 0) {
            return true;
        }
        // Only EEXIST tries again, as "X-1.SMS", "X-2.SMS" and so on, up to "X-1000.SMS" (1001
        // attempts in all); any other error ends the loop at once.
        if (rc != EEXIST || n > 1000) {
            DebugLogF("ThreadProcessInboundSMS", "Error %d archiving %s", rc, target.c_str());
            return false;
        }
        target = stem + "-" + std::to_string(n) + std::string(extension);
    }
}

}  // namespace msgrelay::inbound
