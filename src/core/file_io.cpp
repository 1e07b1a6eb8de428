/*
 * Wraps read, write and open so that the gateway's file access survives interrupted calls, short
 * transfers and passing resource shortages. CallWithResourceRetry holds the retry and back-off
 * rule. The read and write loops call it for each chunk, and WriteText and WriteTextOneLine build
 * on the write loop. CreateFileWithRetry retries on its own terms, waiting for a file that exists
 * but cannot be opened yet.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace msgrelay {
namespace {

bool IsResourceShortage(int error) {
    return error == EAGAIN || error == ENOMEM || error == ENOBUFS;
}

}  // namespace

ssize_t CallWithResourceRetry(const char* source, const std::function<ssize_t()>& call) {
    unsigned failures = 0;
    for (;;) {
        const ssize_t result = call();
        if (result >= 0) {
            if (failures != 0) {
                DebugLogF(source, "Debug:  ERROR_NO_SYSTEM_RESOURCES triggered %u retry attempt%s",
                          failures, failures == 1 ? "" : "s");
            }
            return result;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (!IsResourceShortage(error)) {
            return result;
        }
        ++failures;
        // The pause comes before the limit test, so the 20th failure still sleeps 2000 ms. A
        // shortage that never clears costs 100 + 200 + ... + 2000 ms, which is 21 s in all.
        platform::SleepMs(failures * 100);
        if (failures >= kResourceRetryAttempts) {
            DebugLog(source, "Debug:  ERROR_NO_SYSTEM_RESOURCES failed");
            // Restored because the debug line may have changed errno, and callers read it after a
            // failure.
            errno = error;
            return result;
        }
    }
}

bool ReadFileWithRetry(int fd, void* buffer, size_t size, size_t* done) {
    auto* bytes = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < size) {
        const ssize_t n = CallWithResourceRetry(
            "ReadFileWithRetry", [&] { return read(fd, bytes + total, size - total); });
        if (n < 0) {
            *done = total;
            return false;
        }
        // End of file ends the loop with success and a count below `size`.
        if (n == 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    *done = total;
    return true;
}

bool WriteFileWithRetry(int fd, const void* buffer, size_t size, size_t* done) {
    const auto* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < size) {
        const ssize_t n = CallWithResourceRetry(
            "WriteFileWithRetry", [&] { return write(fd, bytes + total, size - total); });
        // A write that returns 0 counts as a failure, so the loop cannot spin on a descriptor that
        // accepts nothing.
        if (n <= 0) {
            if (done != nullptr) {
                *done = total;
            }
            return false;
        }
        total += static_cast<size_t>(n);
    }
    if (done != nullptr) {
        *done = total;
    }
    return true;
}

size_t WriteText(int fd, std::string_view text) {
    size_t done = 0;
    // An empty text also gives 0, the same result as a failure.
    return WriteFileWithRetry(fd, text.data(), text.size(), &done) ? done : 0;
}

size_t WriteTextOneLine(int fd, std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return WriteText(fd, line);
}

platform::UniqueFd CreateFileWithRetry(const std::string& path, int flags, mode_t mode,
                                       unsigned timeoutMs) {
    const uint64_t start = platform::MonotonicMs();
    for (bool first = true;; first = false) {
        if (!first) {
            platform::SleepMs(1);
        }
        platform::UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, mode));
        // Only a failed create leads to building the missing parent levels, followed by one more
        // open.
        if (!fd.Valid() && (flags & O_CREAT) != 0) {
            CreateDirectoryTree(path);
            fd.Reset(open(path.c_str(), flags | O_CLOEXEC, mode));
        }
        if (fd.Valid()) {
            return fd;
        }
        // A missing path means the failure is not a wait for another opener, so the call returns
        // at once. With timeoutMs 0, exactly one pass is made.
        if (!platform::PathExists(path) || platform::MonotonicMs() - start >= timeoutMs) {
            return fd;
        }
    }
}

}  // namespace msgrelay
