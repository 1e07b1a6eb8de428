/*
 * Gives bounded waits on a caller's socket with poll, and a scoped switch to non-blocking mode.
 * WaitForSocket measures against a steady-clock deadline, so restarting after EINTR never
 * lengthens the total wait. NonBlockingScope restores the flags only when it changed them itself.
 */
#include "tlsshim/socket_wait.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace msgrelay::tlsshim {

bool WaitForSocket(int fd, short events, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // For example, with 30000 ms and 29999.6 ms already spent, `left` truncates to 0 and the
        // wait ends as a timeout.
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool IsNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

NonBlockingScope::NonBlockingScope(int fd) : fd_(fd), savedFlags_(fcntl(fd, F_GETFL)) {
    // When the flags cannot be read, the socket is already non-blocking, or setting fails,
    // savedFlags_ becomes -1 and the destructor leaves the mode alone.
    if (savedFlags_ < 0 || (savedFlags_ & O_NONBLOCK) != 0 ||
        fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK) != 0) {
        savedFlags_ = -1;
    }
}

NonBlockingScope::~NonBlockingScope() {
    if (savedFlags_ >= 0) {
        fcntl(fd_, F_SETFL, savedFlags_);
    }
}

}  // namespace msgrelay::tlsshim
