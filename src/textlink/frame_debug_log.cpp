/*
 * Writes a text protocol library's debug log. Line stamps each message with local time to the
 * millisecond, then takes the mutex, lets WriteLocked turn the file over and open it as needed,
 * appends the line and echoes it to the console. ConnectionLine and Frame only build the source
 * prefix and call Line, Frame first passing the bytes through the protocol's mask. The open file's
 * day of the month, kept in day_, drives turnover. Close drops the file so the next line reopens
 * it.
 */
#include "textlink/frame_debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "acctstore/acctstore.h"
#include "platform/files.h"

namespace msgrelay::textlink {
namespace {

// write may take only part of the text, so it loops; EINTR retries, while any other error or a
// zero-byte write drops the rest of the line.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

std::tm LocalTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string ConnectionPrefix(uint32_t connectionId, std::string_view peer) {
    char id[16];
    // "(%08X) " is at most 11 characters plus the terminator, so 16 bytes suffice; connection 0x2A
    // gives "(0000002A) ".
    std::snprintf(id, sizeof id, "(%08X) ", connectionId);
    return std::string(id).append(peer);
}

}  // namespace

FrameDebugLog::FrameDebugLog(Files files, Options options)
    : files_(files), options_(std::move(options)) {}

void FrameDebugLog::Line(std::string_view source, std::string_view message) {
    if (!Enabled()) {
        return;
    }
    const auto sinceEpoch = options_.now().time_since_epoch();
    // floor leaves a remainder of 0..999 ms: a time of 12.345 s gives seconds 12 and milliseconds
    // 345.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::tm local = LocalTime(static_cast<std::time_t>(seconds.count()));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(milliseconds));
    std::string line(stamp);
    line.append(source).append(":  ").append(message).append("\r\n");

    // The echo is written under the same lock, so console lines come out in the same order as the
    // file's lines.
    std::lock_guard lock(mutex_);
    WriteLocked(local, line);
    if (options_.echo != nullptr) {
        std::string echo(source);
        echo.append(": ").append(message).append("\n");
        std::fwrite(echo.data(), 1, echo.size(), options_.echo);
        std::fflush(options_.echo);
    }
}

void FrameDebugLog::ConnectionLine(uint32_t connectionId, std::string_view peer,
                                   std::string_view operation, std::string_view message) {
    if (!Enabled()) {
        return;
    }
    Line(ConnectionPrefix(connectionId, peer).append(" --:  ").append(operation), message);
}

void FrameDebugLog::Frame(uint32_t connectionId, std::string_view peer, FrameDirection direction,
                          std::string_view bytes) {
    if (!Enabled()) {
        return;
    }
    Line(ConnectionPrefix(connectionId, peer)
             .append(direction == FrameDirection::kSent ? " ->" : " <-"),
         files_.mask(bytes));
}

void FrameDebugLog::Close() {
    std::lock_guard lock(mutex_);
    fd_.Reset();
    day_ = -1;
}

void FrameDebugLog::WriteLocked(const std::tm& local, std::string_view text) {
    // Only the day of the month is compared: a file opened on the 31st turns over at the first
    // line of the 1st. When the rename fails, the old file is unlinked so the new one starts
    // empty.
    if (fd_.Valid() && local.tm_mday != day_) {
        // A line of a new day: the open file belongs to yesterday (or earlier).
        fd_.Reset();
        const std::string directory = options_.directory();
        const std::string path = directory + std::string(files_.logName);
        const std::string backup = directory + std::string(files_.backupName);
        if (rename(path.c_str(), backup.c_str()) != 0) {
            unlink(path.c_str());
        }
    }
    if (!fd_.Valid()) {
        OpenLocked(local);
    }
    if (fd_.Valid()) {
        WriteAll(fd_.Get(), text);
    }
}

void FrameDebugLog::OpenLocked(const std::tm& local) {
    const std::string directory = options_.directory();
    if (directory.empty()) {
        return;
    }
    const std::string path = directory + std::string(files_.logName);
    // Year and day of year are both compared, so a file from the same date of another year also
    // moves to the backup name.
    if (const auto created = platform::FileCreationTime(path)) {
        const std::tm createdLocal = LocalTime(static_cast<std::time_t>(*created));
        if (createdLocal.tm_year != local.tm_year || createdLocal.tm_yday != local.tm_yday) {
            const std::string backup = directory + std::string(files_.backupName);
            if (rename(path.c_str(), backup.c_str()) != 0) {
                unlink(path.c_str());
            }
        }
    }
    fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, platform::kFileMode));
    // -1 after a failed open; the invalid descriptor makes the next line try to open again.
    day_ = fd_.Valid() ? local.tm_mday : -1;
}

FrameDebugLog::Options ProcessDebugLogOptions() {
    return FrameDebugLog::Options{
        .directory =
            [] {
                char buffer[4096];
                // A length of 0 gives an empty directory, for which OpenLocked creates no file and
                // lines only reach the echo.
                const unsigned length = GetDebugLogDirectory(buffer, sizeof buffer);
                return length == 0 ? std::string() : std::string(buffer, length);
            },
    };
}

}  // namespace msgrelay::textlink
