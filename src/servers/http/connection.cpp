/*
 * Handles one client connection's I/O on a non-blocking socket, through the tlsshim calls in
 * `tls_` when a session is present and through plain send/recv otherwise. Every wait runs through
 * WaitFor or a similar poll loop that wakes at least once a second to notice shutdown. SendLine
 * and SendAFile build buffers and pass them to SendData, and Receive reads against a deadline.
 * CloseGracefully, also run by the destructor, frees the session, half-closes the socket and
 * drains the peer, and only then releases the connection's ticket and descriptor.
 */
#include "servers/http/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "platform/clock.h"

namespace msgrelay::http {
namespace {

// How long a plain send may wait for the socket to take more data before SendData gives up with
// ETIMEDOUT.
constexpr int kStalledSendMs = 30000;
constexpr int kPollStepMs = 1000;  // every wait looks at the shutdown flag this often
constexpr size_t kFileBlock = 16384;
// Upper bound on the drain in CloseGracefully: a peer that never closes keeps the connection
// thread this long.
constexpr uint64_t kCloseDrainMs = 60000;

// Waits for `events` on `fd` in steps, giving up after `timeoutMs` or at shutdown. True when
// ready (or in error: the next call on the socket says which).
bool WaitFor(int fd, short events, int timeoutMs) {
    // A negative timeout counts as 0, so the loop polls once without waiting and then returns
    // false.
    const uint64_t until = platform::MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        const uint64_t now = platform::MonotonicMs();
        // Each poll waits at most a second, or only the time left; once the deadline has passed
        // the step is 0, so poll just checks readiness.
        const int step =
            static_cast<int>(std::min<uint64_t>(kPollStepMs, until > now ? until - now : 0));
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, step);
        if (ready > 0) {
            return true;
        }
        // A poll failure other than an interrupted call reports ready: the caller's next send or
        // recv on the socket then returns the actual error.
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        if (ShutdownRequested() || platform::MonotonicMs() >= until) {
            return false;
        }
    }
}

}  // namespace

Connection::Connection(platform::UniqueFd socket, SslSession* session, const TlsCalls* tls,
                       servers::ConnectionGate::Ticket ticket)
    : socket_(std::move(socket)), session_(session), tls_(tls), ticket_(std::move(ticket)) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Only IPv4 peers are recorded. For any other family, or when getpeername fails, Peer() stays
    // empty and PeerPort() stays 0.
    if (getpeername(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        peer_ = text;
        peerPort_ = ntohs(address.sin_port);
    }
}

Connection::~Connection() {
    // The session is freed here before CloseGracefully runs, so CloseGracefully skips its own free
    // because session_ is already null.
    if (session_ != nullptr) {
        tls_->free(session_);
        session_ = nullptr;
    }
    if (socket_.Valid()) {
        CloseGracefully();
    }
}

bool Connection::SendData(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        // Chunks are capped at 2^30 bytes so the count fits the int that tls_->send takes.
        const size_t chunk = std::min<size_t>(length - sent, 1u << 30);
        ssize_t done;
        if (session_ != nullptr) {
            // On TLS a short or failed send is not retried with a wait here: any result below 1
            // ends SendData as an error.
            done = tls_->send(session_, bytes + sent, static_cast<int>(chunk));
        } else {
            done = send(socket_.Get(), bytes + sent, chunk, MSG_NOSIGNAL);
            if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // EINTR retries at once, and EAGAIN waits up to 30 s for POLLOUT. If that wait
                // fails, errno is set to ETIMEDOUT so the log line below names the cause.
                if (errno == EINTR || WaitFor(socket_.Get(), POLLOUT, kStalledSendMs)) {
                    continue;
                }
                errno = ETIMEDOUT;
            }
        }
        // A send of 0 bytes also counts as failure, which keeps the loop from spinning without
        // progress.
        if (done < 1) {
            DebugLogF("SendData", "Error on send data %d", errno);
            return false;
        }
        sent += static_cast<size_t>(done);
        if (sent < length) {
            DebugLogF("SendData", "Debug:  Sent %zu bytes of %zu total", sent, length);
        }
    }
    return true;
}

bool Connection::SendLine(std::string_view text) {
    // Building one buffer makes the text and CR LF go out in a single SendData call.
    std::string line(text);
    line += "\r\n";
    return SendData(line);
}

bool Connection::SendAFile(int fd, std::string_view prefix) {
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return false;
    }
    std::string block(prefix);
    const size_t prefixSize = block.size();
    // The first block holds the prefix followed by up to 16 KiB of the file, so a header and a
    // small file leave in one send. Example: a 200-byte header and a 40000-byte file go out as
    // 16584, 16384 and 7232 bytes; then read returns 0 and the result is true.
    block.resize(prefixSize + kFileBlock);
    ssize_t got = read(fd, block.data() + prefixSize, kFileBlock);
    if (got < 0) {
        return false;
    }
    block.resize(prefixSize + static_cast<size_t>(got));
    for (;;) {
        // An empty block (no prefix and an empty file) is not sent; the next read returns 0 and
        // the call ends with true.
        if (!block.empty() && !SendData(block)) {
            DebugLogF("SendAFile", "Error %08X (%u) sending response", errno, errno);
            return false;
        }
        block.resize(kFileBlock);
        got = read(fd, block.data(), kFileBlock);
        // End of file ends with success, and a read error ends with failure.
        if (got <= 0) {
            return got == 0;
        }
        block.resize(static_cast<size_t>(got));
    }
}

int Connection::Receive(char* buffer, size_t capacity, int waitMs) {
    // Capacity is capped at 2^30 so it fits the int that the TLS call and the return value use.
    const int limited = static_cast<int>(std::min<size_t>(capacity, 1u << 30));
    if (session_ != nullptr) {
        // Decrypted bytes may wait inside the session while the socket is quiet.
        const uint64_t until = platform::MonotonicMs() + static_cast<uint64_t>(waitMs);
        for (;;) {
            // The socket is polled only when the session holds no decrypted bytes; otherwise recv
            // can answer from the session even though the socket is not readable.
            if (tls_->pending(session_) <= 0) {
                const uint64_t now = platform::MonotonicMs();
                if (now >= until ||
                    !WaitFor(socket_.Get(), POLLIN, static_cast<int>(until - now))) {
                    return kTimedOut;
                }
            }
            const int got = tls_->recv(session_, buffer, limited);
            // A would-block result, for example when only part of a TLS record has arrived, loops
            // back to wait again against the same deadline.
            if (got == SSL_RECV_WOULD_BLOCK) {
                if (ShutdownRequested() || platform::MonotonicMs() >= until) {
                    return kTimedOut;
                }
                continue;
            }
            // A session result of 0 means the peer closed; any other non-positive value is
            // reported as kError.
            return got > 0 ? got : (got == 0 ? kClosed : kError);
        }
    }
    for (;;) {
        const ssize_t got = recv(socket_.Get(), buffer, static_cast<size_t>(limited), 0);
        if (got >= 0) {
            // A recv of 0 is the peer's orderly close and equals kClosed.
            return static_cast<int>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            DebugLogF("ThreadProcessConnection", "Error %d from recv", errno);
            return kError;
        }
        // The full wait happens only once. After readiness is reported, a further EAGAIN gets a
        // zero-length poll and then kTimedOut, not a second full wait.
        if (!WaitFor(socket_.Get(), POLLIN, waitMs)) {
            return kTimedOut;
        }
        waitMs = 0;  // readable now: the next recv answers
    }
}

void Connection::CloseGracefully() {
    if (!socket_.Valid()) {
        return;
    }
    if (session_ != nullptr) {
        tls_->free(session_);
        session_ = nullptr;
    }
    const int fd = socket_.Get();
    // Half-closing first signals the end of the answer to the peer, while the peer's remaining
    // bytes can still be read.
    shutdown(fd, SHUT_WR);
    const uint64_t until = platform::MonotonicMs() + kCloseDrainMs;
    char discard[4096];
    // Draining until the peer closes avoids closing with unread incoming data, which can make the
    // stack reset the connection and drop an answer not yet delivered. The loop ends at the peer's
    // close, a hard error, 60 s or shutdown.
    while (!ShutdownRequested() && platform::MonotonicMs() < until) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, kPollStepMs);
        if (ready == 0) {
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            DebugLogF("WaitForSocketClose", "WinSock reported select condition %d", errno);
            break;
        }
        const ssize_t got = recv(fd, discard, sizeof discard, 0);
        if (got == 0) {
            DebugLog("WaitForSocketClose", "WinSock reported recv complete");
            break;
        }
        // EAGAIN and EINTR just continue the loop, since poll can report readiness before any data
        // is there.
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            DebugLogF("WaitForSocketClose", "WinSock reported recv condition %d", errno);
            break;
        }
    }
    // The connection's place is held exactly as long as its descriptor.
    ticket_.Release();
    socket_.Reset();
}

}  // namespace msgrelay::http
