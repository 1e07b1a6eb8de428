/*
 * Thin poll, send and recv wrappers for a session's socket, working on blocking and non-blocking
 * descriptors alike. Reads wait with poll, then take one chunk of up to 4096 bytes without
 * blocking; sends loop until every byte is out.
 */
#include "textlink/socket_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace msgrelay::textlink {
namespace {

constexpr size_t kReadChunk = 4096;

}  // namespace

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Capped at 1<<30 so poll's int cannot overflow: a deadline 2500 ms ahead gives 2500, one past
    // gives 0.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE rather than raise SIGPIPE.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking socket that is full: wait for room as long as an answer may take.
            pollfd entry{fd, POLLOUT, 0};
            // The timeout restarts at each wait; a wait that times out or fails falls through with
            // n negative and ends the send.
            if (poll(&entry, 1, static_cast<int>(timeout.count())) > 0) {
                continue;
            }
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

ReadStatus ReadChunk(int fd, int waitMs, std::string* out) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, waitMs);
    if (ready < 0 && errno != EINTR) {
        return ReadStatus::kWaitFailed;
    }
    // An interrupted wait counts as nothing arrived.
    if (ready <= 0) {
        return ReadStatus::kNothing;
    }
    char buffer[kReadChunk];
    // MSG_DONTWAIT keeps a readiness that vanished from blocking a blocking socket.
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return ReadStatus::kNothing;
    }
    if (n <= 0) {
        return n == 0 ? ReadStatus::kPeerClosed : ReadStatus::kReceiveFailed;
    }
    out->assign(buffer, static_cast<size_t>(n));
    return ReadStatus::kData;
}

const char* ReadFailureText(ReadStatus status) {
    switch (status) {
        case ReadStatus::kPeerClosed:
            return "peer closed the link";
        case ReadStatus::kReceiveFailed:
            return "receive failed";
        default:
            return nullptr;
    }
}

bool SocketUsable(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    // An interrupted check says nothing about the socket, so it counts as usable.
    if (poll(&entry, 1, 0) < 0) {
        return errno == EINTR;
    }
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
        return false;
    }
    if ((entry.revents & (POLLHUP | POLLRDHUP)) != 0) {
        // The peer closed; what it sent before closing is still served by the next read.
        int waiting = 0;
        return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    return true;
}

}  // namespace msgrelay::textlink
