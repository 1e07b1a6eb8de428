// Waiting on the caller's socket. Sessions run on blocking and non-blocking sockets alike;
// whenever OpenSSL needs the socket to become readable or writable these helpers wait with
// poll, so every wait is bounded.
#pragma once

namespace msgrelay::tlsshim {

// Longest wait for one step of a handshake, and for a send that makes no progress.
inline constexpr int kHandshakeTimeoutMs = 30000;
inline constexpr int kStalledSendTimeoutMs = 30000;

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT) or `timeoutMs` passes. True when
// ready, and also when poll reports an error or hang-up (the next read or write reports it).
bool WaitForSocket(int fd, short events, int timeoutMs);

bool IsNonBlocking(int fd);

// Puts a socket in non-blocking mode for a scope and restores its mode afterwards, so that a
// handshake on a blocking socket can still time out.
class NonBlockingScope {
public:
    explicit NonBlockingScope(int fd);
    ~NonBlockingScope();
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    int fd_;
    int savedFlags_;  // -1 when the mode was left alone
};

}  // namespace msgrelay::tlsshim
