// Ownership of one file descriptor. Every descriptor the gateway opens is held by one of these,
// so a function that leaves early never leaks a socket, a queue file or a lock.
#pragma once

namespace msgrelay::platform {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives up ownership without closing.
    int Release() noexcept;
    // Closes the held descriptor (if any) and takes `fd`.
    void Reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

}  // namespace msgrelay::platform
