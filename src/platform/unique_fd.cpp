#include "platform/unique_fd.h"

#include <unistd.h>

namespace msgrelay::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        // Never retried on EINTR: Linux has released the descriptor whatever close reports, and
        // a retry could close a descriptor another thread has just been given.
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace msgrelay::platform
