/*
 * Reports whether a client reader can read now. Decrypted TLS data counts first; otherwise the
 * socket is polled until the deadline, and the gateway's shutdown flag is checked again between
 * polls.
 */
#include "servers/http_client/wait_readable.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "core/lifecycle.h"
#include "servers/http_client/tls_calls.h"

namespace msgrelay::http_client {

int WaitReadable(int socket, SslSession* session, unsigned seconds) {
    if (session != nullptr) {
        const ClientTlsCalls* tls = InstalledTlsCalls();
        if (tls == nullptr) {
            return -1;
        }
        // Bytes already decrypted inside the session never show on the socket, so polling alone
        // could wait out the whole time-out with data already in hand.
        const int pending = tls->dataPending(session);
        if (pending < 0) {
            return -1;
        }
        if (pending > 0) {
            return 1;
        }
    }
    if (socket < 0) {
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    // With seconds at 0 the deadline has already passed at the first check, so the call returns 0
    // at once.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!ShutdownRequested()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd entry{socket, POLLIN, 0};
        // With 2.5 seconds left, the polls last 1000, 1000 and then 500 milliseconds.
        const int slice = static_cast<int>(left.count() < 1000 ? left.count() : 1000);
        const int ready = poll(&entry, 1, slice);
        if (ready > 0) {
            // A closed or failed socket is readable too: the read that follows tells which.
            return (entry.revents & POLLNVAL) != 0 ? -1 : 1;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

}  // namespace msgrelay::http_client
