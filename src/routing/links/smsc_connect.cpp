/*
 * Resolves the SMSC's host, tries each resolved address in turn (bound locally when BindIP or
 * LocalPort is set), and returns the first socket that connects within the time-out, switched back
 * to blocking. The generic "unable to connect" text is written to `failure` first, so an empty
 * result always comes with a text; only a failed local bind or no creatable socket replaces it.
 */
#include "routing/links/smsc_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace msgrelay::routing {
namespace {

// How long the SMSC may take to accept the connection.
constexpr int kConnectTimeoutMs = 10000;

// Binds `fd` to BindIP and LocalPort (either may be unset).
bool BindLocal(int fd, int family, const SmscEndpoint& s) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric flags keep the bind address from a name lookup; AI_PASSIVE with a null host gives
    // the wildcard address, and port "0" lets the kernel choose.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* local = nullptr;
    const std::string port = std::to_string(s.localPort);
    if (getaddrinfo(s.bindIp.empty() ? nullptr : s.bindIp.c_str(), port.c_str(), &hints, &local) !=
        0) {
        return false;
    }
    const int on = 1;
    // Lets a fixed LocalPort be bound again soon after an earlier connection on it closed.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = bind(fd, local->ai_addr, local->ai_addrlen) == 0;
    freeaddrinfo(local);
    return bound;
}

// A connected, blocking socket to the SMSC, or the failure text of the link table.
}  // namespace

platform::UniqueFd ConnectSmsc(const SmscEndpoint& s, std::string* failure) {
    char text[600];
    const char* protocol = s.protocol.c_str();
    std::snprintf(text, sizeof text, "%s Failure -- Unable to connect to %s server at %s:%u",
                  protocol, protocol, s.host.c_str(), s.port);
    *failure = text;
    std::string name = s.host;
    // "[::1]" becomes "::1" for getaddrinfo.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(s.port);
    if (name.empty() || getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) {
        return platform::UniqueFd();
    }
    bool anySocket = false;
    platform::UniqueFd connected;
    for (const addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        platform::UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            continue;
        }
        anySocket = true;
        // A failed local bind ends the whole attempt at once, without trying the remaining
        // addresses.
        if ((!s.bindIp.empty() || s.localPort != 0) && !BindLocal(fd.Get(), a->ai_family, s)) {
            std::snprintf(text, sizeof text, "%s Failure -- Unable to bind to local %s port %u",
                          protocol, protocol, s.localPort);
            *failure = text;
            freeaddrinfo(found);
            return platform::UniqueFd();
        }
        // A bounded wait for the SMSC to accept, then the socket is blocking again: the library
        // waits on it with its own time-outs.
        const int flags = fcntl(fd.Get(), F_GETFL);
        // Non-blocking, so connect returns EINPROGRESS instead of waiting out the kernel's own
        // time-out.
        fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
        bool ok = connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd.Get(), POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // Writable within the time-out and SO_ERROR 0 means connected; a time-out or error
            // leaves this address and the loop tries the next.
            ok = poll(&p, 1, kConnectTimeoutMs) == 1 &&
                 getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        // The original flags come back whether or not the connect succeeded.
        fcntl(fd.Get(), F_SETFL, flags);
        if (ok) {
            connected = std::move(fd);
        }
    }
    freeaddrinfo(found);
    // Only when socket() failed for every address; otherwise the connect text stays.
    if (!anySocket) {
        *failure = s.protocol + " Failure -- General Socket Error";
    }
    return connected;
}

}  // namespace msgrelay::routing
