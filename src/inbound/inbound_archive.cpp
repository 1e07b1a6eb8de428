#include "inbound/inbound_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"
#include "store/retry_error_detail.h"

namespace msgrelay::inbound {

std::string InboundArchiveDirectory() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[40];
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return InboundSmsDirectory() + "ARCHIVE/" + date + "/";
}

bool ArchiveInboundFile(int fd, std::string_view name, std::string_view extension) {
    const std::optional<std::string> content = ReadWholeOpenFile(fd);
    struct stat info {};
    if (!content || fstat(fd, &info) != 0) {
        return false;
    }
    const std::string directory = InboundArchiveDirectory();
    const size_t dot = name.rfind('.');
    const std::string stem(name.substr(0, dot));
    std::string target = stem + std::string(extension);
    for (unsigned n = 1;; ++n) {
        int rc = platform::CreateFileAtomically(directory, target, *content);
        if (rc == ENOENT) {
            // The day's first archived file makes the directory (not every file: the inbound
            // threads archive at the rate messages arrive).
            if (!platform::CreateDirectories(directory)) {
                DebugLogF("ThreadProcessInboundSMS", "Archive directory %s cannot be created",
                          directory.c_str());
                return false;
            }
            rc = platform::CreateFileAtomically(directory, target, *content);
        }
        if (rc == 0) {
            break;
        }
        if (rc != EEXIST || n > 1000) {
            DebugLogF("ThreadProcessInboundSMS", "Error %d archiving %s", rc, target.c_str());
            return false;
        }
        target = stem + "-" + std::to_string(n) + std::string(extension);
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    utimensat(AT_FDCWD, (directory + target).c_str(), times, 0);
    return true;
}

}  // namespace msgrelay::inbound
