// File access that rides out resource shortages.
//
// All queue, counter and log file access of the gateway goes through these calls. EINTR and
// short transfers are always handled. When the system runs short of resources (EAGAIN, ENOMEM,
// ENOBUFS) a call is retried with a growing pause: failure n sleeps n * 100 ms, and after 20
// failed attempts the call gives up. A retried call leaves one debug line saying how it ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace msgrelay {

inline constexpr unsigned kResourceRetryAttempts = 20;

// Runs `call` (a read or write returning the byte count, or -1 with errno) until it succeeds,
// fails with an error other than a resource shortage, or has failed kResourceRetryAttempts
// times. EINTR is retried at once and not counted. Returns the last result (errno kept).
// `source` names the caller in the debug line.
ssize_t CallWithResourceRetry(const char* source, const std::function<ssize_t()>& call);

// Reads up to `size` bytes, continuing after short reads until `size` bytes or end of file.
// True on success with the count in `*done` (less than `size` only at end of file).
bool ReadFileWithRetry(int fd, void* buffer, size_t size, size_t* done);

// Writes all `size` bytes. True on success; `*done` (when given) gets the bytes written.
bool WriteFileWithRetry(int fd, const void* buffer, size_t size, size_t* done);

// Writes the text; returns the bytes written, or 0 on failure.
size_t WriteText(int fd, std::string_view text);
// The same with every CR and LF of the text written as a blank: one event, one line.
size_t WriteTextOneLine(int fd, std::string_view text);

// Opens `path` with `flags` (O_CLOEXEC is added) and `mode`, retrying for up to `timeoutMs`
// while an existing file cannot be opened (pausing 1 ms between passes). When creating
// (O_CREAT), missing directory levels are created first. A file that does not exist and is not
// being created is not waited for. Returns an invalid descriptor on failure.
platform::UniqueFd CreateFileWithRetry(const std::string& path, int flags, mode_t mode,
                                       unsigned timeoutMs);

}  // namespace msgrelay
