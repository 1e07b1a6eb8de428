/*
 * Moves bytes over a link and reports on its state. SendData and ReceiveSome use the tlsshim calls
 * when UsesTls holds, and plain send and recv on the socket otherwise. CheckLinkStatus looks at
 * the connection's read-ahead buffer before it probes the socket, so bytes a reader has already
 * taken off still count as waiting. WaitReadable and BytesWaiting also count data the TLS session
 * holds, which poll and FIONREAD cannot see. Logging and dumps go to the process's SMPP debug log,
 * tagged with the socket as connection id and the peer address, and do nothing when that log is
 * off.
 */
#include "smpp/link_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"
#include "smpp/connection_registry.h"
#include "smpp/read_ahead.h"
#include "smpp/smpp_debug_log.h"
#include "smpp/tls_loader.h"

namespace msgrelay::smpp {

namespace {

// How long one stalled send waits for the socket to become writable again before the send fails.
constexpr int kSendStallMs = 15000;

// The descriptor number is the debug log's connection id, so a later link that reuses the same
// descriptor gets the same id.
uint32_t ConnectionId(const Link& link) {
    return static_cast<uint32_t>(link.socket);
}

// poll() over `entries` resumed after signals, with the time already spent taken off. A
// descriptor that is not open (POLLNVAL on the first entry, the link) fails with EBADF.
int PollEntries(pollfd* entries, nfds_t count, int timeoutMs) {
    const uint64_t start = platform::MonotonicMs();
    for (;;) {
        int left = timeoutMs;
        // Only a positive timeout is shortened: 0 stays a pure probe and a negative one still
        // waits without end. Example: with timeoutMs 1000 and 400 ms spent before an EINTR, the
        // retry polls for 600.
        if (timeoutMs > 0) {
            const uint64_t spent = platform::MonotonicMs() - start;
            left =
                spent >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
        }
        const int result = poll(entries, count, left);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // Only the first entry is checked for POLLNVAL; an invalid wake descriptor in a second
        // entry is returned as an ordinary ready count.
        if (result > 0 && (entries[0].revents & POLLNVAL) != 0) {
            errno = EBADF;
            return -1;
        }
        return result;
    }
}

int PollFor(int socket, short events, int timeoutMs, short* revents) {
    pollfd entry{socket, events, 0};
    const int result = PollEntries(&entry, 1, timeoutMs);
    *revents = entry.revents;
    return result;
}

int SendPlain(const Link& link, std::span<const uint8_t> bytes) {
    const size_t total = bytes.size();
    size_t sent = 0;
    // The loop runs at least once, so an empty span still makes one send call; its 0 is taken as
    // success and 0 is returned.
    do {
        const ssize_t n = send(link.socket, bytes.data() + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // When the socket buffer is full, the loop waits up to kSendStallMs for room and retries.
        // If the poll times out or fails, errno becomes EAGAIN and the send fails below.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            if (PollFor(link.socket, POLLOUT, kSendStallMs, &revents) > 0) {
                continue;
            }
            errno = EAGAIN;
        }
        if (n < 0 || (n == 0 && total != 0)) {
            LinkLogF(link, "SendData", "Error on send data %u", static_cast<unsigned>(errno));
            return -1;
        }
        // A partial send is logged, and the loop resends from the new offset until the total is
        // out.
        sent += static_cast<size_t>(n);
        if (sent < total) {
            LinkLogF(link, "SendData", "Sent %u bytes of %u total", static_cast<unsigned>(sent),
                     static_cast<unsigned>(total));
        }
    } while (sent < total);
    return static_cast<int>(sent);
}

}  // namespace

// A link with a session but no loaded shim falls back to plain socket I/O.
bool UsesTls(const Link& link) {
    return link.tls != nullptr && LoadedTls() != nullptr;
}

int SendData(const Link& link, std::span<const uint8_t> bytes) {
    // Larger spans are refused because the TLS call and the return value both carry the length as
    // an int.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    if (UsesTls(link)) {
        // The TLS path makes a single sslSend call and returns its result unchanged, with no retry
        // for a partial send.
        return LoadedTls()->sslSend(link.tls, bytes.data(), static_cast<int>(bytes.size()));
    }
    return SendPlain(link, bytes);
}

bool CheckLinkStatus(const Link& link) {
    // Bytes the reader has taken off the socket but not handled yet are waiting all the same
    // (the peer may have closed behind them). A descriptor that is not open has no buffer.
    const std::shared_ptr<ReadAhead> buffer = ConnectionReadAhead(link.socket);
    if (buffer && !buffer->Empty()) {
        return true;
    }
    // Refill is tried only without TLS. A TLS link goes straight to the poll probe.
    if (buffer && !UsesTls(link)) {
        // Taking what is waiting into the buffer answers the probe in one receive, and the
        // reader that follows finds it there. A failure is judged by the probe below.
        const int n = buffer->Refill(link);
        if (n > 0 || n == kReceiveWouldBlock) {
            return true;
        }
        // A refill of 0 means the peer closed in order: the buffer is dropped, our write side is
        // shut, and the link is reported down. Other negative results fall through to the probe.
        if (n == 0) {
            buffer->Drop();
            shutdown(link.socket, SHUT_WR);
            LinkLog(link, "SMPPCheckLinkStatus", "SMPP Debug:  ioctlsocket failed, no data");
            return false;
        }
    }
    short revents = 0;
    const int ready = PollFor(link.socket, POLLIN, 0, &revents);
    if (ready < 0) {
        LinkLogF(link, "SMPPCheckLinkStatus",
                 "SMPP Debug:  select failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        return false;
    }
    // Nothing readable means nothing is pending and there is no hangup, so the link counts as
    // alive.
    if (ready == 0) {
        return true;
    }
    int waiting = 0;
    if (ioctl(link.socket, FIONREAD, &waiting) != 0) {
        LinkLogF(link, "SMPPCheckLinkStatus",
                 "SMPP Debug:  ioctlsocket failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        return false;
    }
    if (waiting > 0 || (UsesTls(link) && LoadedTls()->sslDataPending(link.tls) > 0)) {
        return true;
    }
    // The socket polled readable but holds no bytes and no TLS data, which is taken as the peer
    // having closed.
    shutdown(link.socket, SHUT_WR);
    LinkLog(link, "SMPPCheckLinkStatus", "SMPP Debug:  ioctlsocket failed, no data");
    return false;
}

// Returns an empty string when getpeername fails or the family is neither IPv4 nor IPv6. An
// IPv4-mapped IPv6 peer is shown in dotted IPv4 form.
std::string PeerAddress(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

void LinkLog(const Link& link, std::string_view operation, std::string_view message) {
    SmppDebugLog& log = ProcessSmppDebugLog();
    if (!log.Enabled()) {
        return;
    }
    log.ConnectionLine(ConnectionId(link), PeerAddress(link.socket), operation, message);
}

// vsnprintf cuts the formatted text to 1023 characters.
void LinkLogF(const Link& link, const char* operation, const char* format, ...) {
    if (!ProcessSmppDebugLog().Enabled()) {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LinkLog(link, operation, message);
}

void LinkDumpSent(const Link& link, std::span<const uint8_t> pdu) {
    SmppDebugLog& log = ProcessSmppDebugLog();
    if (log.Enabled()) {
        log.Dump(ConnectionId(link), PeerAddress(link.socket), PacketDirection::kSent, pdu);
    }
}

void LinkDumpReceived(const Link& link, std::span<const uint8_t> pdu) {
    SmppDebugLog& log = ProcessSmppDebugLog();
    if (log.Enabled()) {
        log.Dump(ConnectionId(link), PeerAddress(link.socket), PacketDirection::kReceived, pdu);
    }
}

WaitOutcome WaitReadable(const Link& link, int timeoutMs, int wakeFd) {
    // Data already decrypted inside the TLS session raises no poll event, so it is checked before
    // polling.
    if (UsesTls(link) && LoadedTls()->sslDataPending(link.tls) > 0) {
        return WaitOutcome::kReadable;
    }
    // poll leaves out an entry whose descriptor is negative: without a wake-up only the link.
    pollfd entries[2] = {{link.socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = PollEntries(entries, 2, timeoutMs);
    if (ready < 0) {
        return WaitOutcome::kError;
    }
    if (ready == 0) {
        return WaitOutcome::kTimeout;
    }
    // Any event on the link, including error or hangup, counts as readable, even when the wake
    // descriptor fired too. The wake descriptor is not drained here.
    return entries[0].revents != 0 ? WaitOutcome::kReadable : WaitOutcome::kWoken;
}

long BytesWaiting(const Link& link) {
    int waiting = 0;
    if (ioctl(link.socket, FIONREAD, &waiting) != 0) {
        return -1;
    }
    // The TLS pending count is used only when the socket itself reports nothing. A failed ioctl
    // gives -1.
    if (waiting == 0 && UsesTls(link)) {
        const int pending = LoadedTls()->sslDataPending(link.tls);
        return pending > 0 ? pending : 0;
    }
    return waiting;
}

int ReceiveSome(const Link& link, uint8_t* buffer, size_t size) {
    // Sizes above INT_MAX are clamped, so one call reads at most INT_MAX octets.
    const int wanted = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (UsesTls(link)) {
        // On a blocking socket sslRecv would wait for application data after a record that
        // carries none (a session ticket, a key update), however long the SMSC stays silent,
        // and a zero-timeout pass would hang. The socket is non-blocking for the read.
        const int flags = fcntl(link.socket, F_GETFL);
        const bool wasBlocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
        if (wasBlocking) {
            fcntl(link.socket, F_SETFL, flags | O_NONBLOCK);
        }
        const int n = LoadedTls()->sslRecv(link.tls, buffer, wanted);
        if (wasBlocking) {
            fcntl(link.socket, F_SETFL, flags);
        }
        return n == -2 ? kReceiveWouldBlock : n;  // -2: SSL_RECV_WOULD_BLOCK
    }
    for (;;) {
        // MSG_DONTWAIT keeps the plain read from blocking. A return of 0 means the peer closed,
        // and other errors come back as -1 with errno set.
        const ssize_t n = recv(link.socket, buffer, static_cast<size_t>(wanted), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return kReceiveWouldBlock;
        }
        return static_cast<int>(n);
    }
}

}  // namespace msgrelay::smpp
