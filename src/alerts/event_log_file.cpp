#include "alerts/event_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "alerts/alert_mail_format.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/event_sink.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "RecordEventAlert";

// The private data directory is the gateway's own and exists while it runs; a missing one is
// not made here, so a process without a data directory leaves none behind.
platform::UniqueFd OpenForAppend(const std::string& path) {
    return platform::UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, platform::kFileMode));
}

// Moves a full log aside. The lock is taken on the file itself and the name checked again under
// it: whoever came first (another thread or process) has already renamed this file, and the
// name now belongs to a fresh one that must stay.
void RotateIfFull(int fd, const std::string& path, const std::string& backupPath, size_t limit) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || static_cast<size_t>(opened.st_size) <= limit) {
        return;
    }
    if (::flock(fd, LOCK_EX) != 0) {
        return;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev && std::rename(path.c_str(), backupPath.c_str()) != 0) {
        DebugLogF(kSource, "Error %d renaming %s", errno, path.c_str());
    }
    ::flock(fd, LOCK_UN);
}

}  // namespace

std::string EventLogLine(std::time_t when, int level, std::string_view text) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[80];  // room for any int the fields could hold
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += alerts::AlertLevelWord(level);
    line += ' ';
    for (const unsigned char c : text) {
        line += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    line += '\n';
    return line;
}

bool AppendEventLogLine(const std::string& path, const std::string& backupPath,
                        std::string_view line, size_t limit) {
    const platform::UniqueFd fd = OpenForAppend(path);
    if (!fd.Valid()) {
        DebugLogF(kSource, "Error %d opening %s", errno, path.c_str());
        return false;
    }
    const ssize_t written = ::write(fd.Get(), line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) {
        DebugLogF(kSource, "Error %d writing %s", errno, path.c_str());
    }
    RotateIfFull(fd.Get(), path, backupPath, limit);
    return written == static_cast<ssize_t>(line.size());
}

bool RecordEventAlert(int level, std::string_view text) {
    const std::string directory = PrivateDataDirectory();
    return AppendEventLogLine(directory + std::string(kEventLogName),
                              directory + std::string(kEventLogBackupName),
                              EventLogLine(std::time(nullptr), level, text));
}

}  // namespace msgrelay
