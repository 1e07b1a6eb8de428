#include "core/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/directories.h"
#include "core/thread_numbers.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay {
namespace {

std::atomic<bool> gEnabled{false};
std::atomic<bool> gTrace{false};
std::atomic<uint32_t> gMaxSizeMiB{512};
std::atomic<int> gCrashFd{-1};
// Whether the first line of this process moves the previous file to SMSDEBUG.BAK (the gateway)
// or joins a file already written today (a command run beside a running gateway).
std::atomic<bool> gTurnOverAtStart{true};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file, its day and its size; everything under one lock so rotation and lines never mix.
class DebugLogFile {
public:
    static DebugLogFile& Instance() {
        static DebugLogFile instance;
        return instance;
    }

    void Write(const std::tm& local, std::string_view line) {
        std::lock_guard lock(mutex_);
        if (closedForGood_) {
            return;
        }
        const uint64_t maxBytes = uint64_t{gMaxSizeMiB.load()} * 1048576u;
        if (!gTurnOverAtStart.load()) {
            // A command appends to whatever file is there and never turns it over: a gateway may
            // be writing it (or about to create it), and a move would leave the gateway writing
            // into SMSDEBUG.BAK for the rest of the day. The gateway turns the file over by day
            // and size itself.
            if (day_ == -1) {
                Open(LogPath(), local);
            }
        } else if (fd_.Valid() && maxBytes != 0 && size_ > maxBytes) {
            Rotate(local);
        } else if (local.tm_mday != day_) {
            Rotate(local);
        }
        if (fd_.Valid() && WriteAll(fd_.Get(), line.data(), line.size())) {
            size_ += line.size();
        }
    }

    void Reset() {
        std::lock_guard lock(mutex_);
        gCrashFd.store(-1);
        fd_.Reset();
        day_ = -1;
        closedForGood_ = false;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        closedForGood_ = true;
        gCrashFd.store(-1);
        fd_.Reset();
    }

private:
    // Closes the file and moves it to SMSDEBUG.BAK (deleting it when the move fails), then
    // opens a fresh one. The rename replaces the old backup in one step, so no other process
    // ever sees the log half-moved.
    static std::string LogPath() { return DebugLogDirectory() + "SMSDEBUG.LOG"; }

    void Rotate(const std::tm& local) {
        gCrashFd.store(-1);
        fd_.Reset();
        const std::string path = LogPath();
        const std::string backup = path.substr(0, path.size() - 4) + ".BAK";
        if (platform::PathExists(path) && rename(path.c_str(), backup.c_str()) != 0) {
            unlink(path.c_str());
        }
        Open(path, local);
    }

    void Open(const std::string& path, const std::tm& local) {
        fd_.Reset(
            open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, platform::kFileMode));
        if (!fd_.Valid()) {
            return;
        }
        struct stat st {};
        size_ = fstat(fd_.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        day_ = local.tm_mday;
        gCrashFd.store(fd_.Get());
    }

    std::mutex mutex_;
    platform::UniqueFd fd_;
    int day_ = -1;  // day of the month the open file belongs to; -1 forces a turn-over
    uint64_t size_ = 0;
    bool closedForGood_ = false;
};

void WriteLine(std::string_view source, std::string_view text) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);

    char prefix[48];
    const int prefixLength =
        snprintf(prefix, sizeof prefix, "%02u:%02u:%02u:%03u [%u] ", local.tm_hour, local.tm_min,
                 local.tm_sec, static_cast<unsigned>(now.tv_usec / 1000), CurrentThreadNumber());
    std::string line;
    line.reserve(static_cast<size_t>(prefixLength) + source.size() + text.size() + 5);
    line.append(prefix, static_cast<size_t>(prefixLength));
    line.append(source);
    line.append(":  ");
    line.append(text);
    line.append("\r\n");
    DebugLogFile::Instance().Write(local, line);

    std::string echo;
    echo.reserve(source.size() + text.size() + 3);
    echo.append(source).append(": ").append(text).append("\n");
    WriteAll(STDERR_FILENO, echo.data(), echo.size());
}

}  // namespace

void SetDebugLogOptions(const DebugLogOptions& options) {
    gEnabled.store(options.enabled);
    gTrace.store(options.trace);
    gMaxSizeMiB.store(options.maxSizeMiB);
}

bool DebugEnabled() {
    return gEnabled.load(std::memory_order_relaxed);
}
bool DebugTraceEnabled() {
    return gTrace.load(std::memory_order_relaxed) && DebugEnabled();
}

void DebugLog(std::string_view source, std::string_view text) {
    if (!DebugEnabled()) {
        return;
    }
    WriteLine(source, text);
}

void DebugLogF(const char* source, const char* format, ...) {
    if (!DebugEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1);
    vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    WriteLine(source, std::string_view(text.data(), length > 0 ? length : 0));
}

void JoinTodaysDebugLog() {
    gTurnOverAtStart.store(false);
}

void CloseDebugLog() {
    DebugLogFile::Instance().Close();
}

void ReopenDebugLogForTesting() {
    gTurnOverAtStart.store(true);
    DebugLogFile::Instance().Reset();
}

int DebugLogFdForCrashReport() {
    return gCrashFd.load();
}

}  // namespace msgrelay
