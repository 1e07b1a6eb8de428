/*
 * Connects a caller's socket to an SMSC. A dotted IPv4 host is connected directly, while a name is
 * resolved with getaddrinfo for the socket's family and its addresses are tried in an order that
 * rotates with the tick count. ConnectAddress turns a non-blocking or interrupted connect into a
 * wait bounded at 30 seconds, using poll and SO_ERROR. A trailing "#digits" suffix is removed from
 * the host before either path, and TryAddress logs the outcome of each attempt.
 */
#include "smpp/connect_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "smpp/smpp_debug_log.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kSource = "ConnectToServer";
// The deadline counts from the first connect call and includes poll restarts after EINTR.
constexpr int kConnectWaitMs = 30000;  // a non-blocking connect that hangs this long failed

// connect(), finished by waiting when the socket is non-blocking or a signal interrupted it.
bool ConnectAddress(int socket, const sockaddr* address, socklen_t length) {
    if (connect(socket, address, length) == 0) {
        return true;
    }
    // EINPROGRESS means a non-blocking connect is under way; after EINTR the connect goes on
    // asynchronously. Any other error fails at once.
    if (errno != EINPROGRESS && errno != EINTR) {
        return false;
    }
    const uint64_t start = platform::MonotonicMs();
    for (;;) {
        const uint64_t spent = platform::MonotonicMs() - start;
        if (spent >= kConnectWaitMs) {
            return false;
        }
        pollfd entry{socket, POLLOUT, 0};
        // Only the remaining time is passed, so repeated EINTR wakeups do not stretch the total
        // wait; e.g. after 12000 ms spent, poll waits 18000.
        const int ready = poll(&entry, 1, kConnectWaitMs - static_cast<int>(spent));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // 0 is a timeout; any other poll error also fails.
        if (ready <= 0) {
            return false;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only shows that the attempt ended; SO_ERROR tells whether it succeeded.
        return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
}

std::string AddressText(const sockaddr* address) {
    // Zero-filled, so an unknown family gives "".
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

bool TryAddress(int socket, const std::string& host, const sockaddr* address, socklen_t length,
                int port) {
    const std::string text = AddressText(address);
    if (ConnectAddress(socket, address, length)) {
        ProcessSmppDebugLog().LineF(kSource, "Connected to %s (%s:%d)", host.c_str(), text.c_str(),
                                    port);
        return true;
    }
    ProcessSmppDebugLog().LineF(kSource, "Connection to server %s (%s:%d) failed", host.c_str(),
                                text.c_str(), port);
    return false;
}

int SocketFamily(int socket) {
    int family = AF_UNSPEC;
    socklen_t size = sizeof family;
    // When the family cannot be read it is treated as unspecified, which leads to IPv4 addresses
    // below.
    if (getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &family, &size) != 0) {
        return AF_UNSPEC;
    }
    return family;
}

}  // namespace

std::string_view StripHostSuffix(std::string_view host) {
    const size_t hash = host.rfind('#');
    // No '#', or a '#' at the very end, keeps the text whole: "host#" stays "host#".
    if (hash == std::string_view::npos || hash + 1 == host.size()) {
        return host;
    }
    for (size_t i = hash + 1; i < host.size(); ++i) {
        // Any non-digit after the last '#' keeps the text whole, e.g. "host#a1".
        if (host[i] < '0' || host[i] > '9') {
            return host;
        }
    }
    return host.substr(0, hash);
}

bool IsDottedAddress(std::string_view host) {
    // E.g. "127.1" passes with two parts; "1..2" fails on an empty part, "256.1" on its value, and
    // "0001" on its fourth digit.
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t digits = 0;
        unsigned value = 0;
        while (i < host.size() && host[i] >= '0' && host[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(host[i] - '0');
            if (++digits > 3 || value > 255) {
                return false;
            }
            ++i;
        }
        if (digits == 0 || ++parts > 4) {
            return false;
        }
        if (i == host.size()) {
            return true;
        }
        if (host[i] != '.') {
            return false;
        }
        ++i;
    }
}

bool ConnectToHost(int socket, std::string_view hostText, int port) {
    const std::string host(StripHostSuffix(hostText));
    if (port < 0 || port > 65535 || host.empty()) {
        return false;
    }
    const int family = SocketFamily(socket);
    // An IPv6 socket never takes the direct path: a dotted address then goes through getaddrinfo
    // with AI_V4MAPPED.
    if (IsDottedAddress(host) && family != AF_INET6) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        // inet_aton also accepts the short forms, such as "127.1", that IsDottedAddress lets
        // through.
        if (inet_aton(host.c_str(), &address.sin_addr) == 0) {
            return false;
        }
        return TryAddress(socket, host, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                          port);
    }

    addrinfo hints{};
    // Any family other than IPv6, including an unknown one, resolves IPv4 addresses.
    hints.ai_family = family == AF_INET6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = family == AF_INET6 ? AI_V4MAPPED : 0;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // Owns the list, so it is freed on every return below.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> found(list, &freeaddrinfo);
    if (resolved != 0 || list == nullptr) {
        // The address part of the log line is empty because no address was found.
        ProcessSmppDebugLog().LineF(kSource, "Connection to server %s (%s:%d) failed", host.c_str(),
                                    "", port);
        return false;
    }
    std::vector<const addrinfo*> addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        addresses.push_back(entry);
    }
    // E.g. three addresses and a tick count of 1000 give first = 1, so the order tried is 1, 2, 0.
    const size_t first = platform::TickCount() % addresses.size();
    bool connected = false;
    for (size_t n = 0; n < addresses.size() && !connected; ++n) {
        const addrinfo* entry = addresses[(first + n) % addresses.size()];
        connected = TryAddress(socket, host, entry->ai_addr, entry->ai_addrlen, port);
    }
    return connected;
}

}  // namespace msgrelay::smpp
