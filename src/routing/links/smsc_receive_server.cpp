/*
 * Runs one listening thread per receiving route and one thread per accepted SMSC connection. The
 * listener opens the socket, resolves the allowed peers once, then polls in one-second waits so a
 * stop or shutdown is seen. It hands each connection from an allowed numeric address to its own
 * thread. That thread owns the descriptor, runs the library's server function and marks its
 * Connection done. The listener joins done threads after every wait, and the destructor joins the
 * rest once stop_ is set.
 */
#include "routing/links/smsc_receive_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/thread_numbers.h"
#include "platform/fatal_signal.h"
#include "platform/unique_fd.h"
#include "routing/smpp_link_registry.h"
#include "store/activity_log.h"

namespace msgrelay::routing {
namespace {

// How long one wait for a connection lasts: a stop is seen within it.
constexpr int kAcceptWaitMs = 1000;

// Strips only spaces and tabs at both ends; other whitespace stays part of the item.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// An IPv4-mapped IPv6 address ("::ffff:1.2.3.4") as the IPv4 address it is.
std::string Unmapped(const std::string& address) {
    constexpr std::string_view kMapped = "::ffff:";
    if (address.size() > kMapped.size() && address.compare(0, kMapped.size(), kMapped) == 0 &&
        address.find('.') != std::string::npos) {
        return address.substr(kMapped.size());
    }
    return address;
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "";
    // NI_NUMERICHOST yields the address digits without a reverse lookup; the empty result on
    // failure makes PeerAllowed refuse the peer.
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return Unmapped(host);
}

void ReceiveFailure(const std::string& source, const std::string& routeId,
                    const std::string& text) {
    LogRouteEvent(routeId, text);
    DebugLog(source, text);
}

// The listening socket on `bindIp` (every address when empty) and `port`; -1 after logging why.
platform::UniqueFd OpenListener(const std::string& source, const std::string& protocol,
                                const std::string& routeId, const std::string& bindIp,
                                unsigned port) {
    addrinfo hints{};
    // With no bind address the socket is an IPv6 wildcard, and with IPV6_V6ONLY cleared below it
    // also takes IPv4 connections as mapped addresses, which is why peers are unmapped before
    // matching.
    hints.ai_family = bindIp.empty() ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST means BindIP must be a literal address; a host name fails here and is logged
    // as a bind error.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(bindIp.empty() ? nullptr : bindIp.c_str(), service.c_str(), &hints, &found) !=
        0) {
        ReceiveFailure(source, routeId, protocol + " Receive Failure -- Socket Bind Error");
        return platform::UniqueFd();
    }
    // Only the first result is used, and the list is freed on every path after this.
    platform::UniqueFd fd(
        socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
    if (!fd) {
        freeaddrinfo(found);
        ReceiveFailure(source, routeId, protocol + " Receive Failure -- General Socket Error");
        return fd;
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (found->ai_family == AF_INET6) {
        const int off = 0;  // IPv4 SMSCs reach the same port
        setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    const bool bound = bind(fd.Get(), found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound) {
        ReceiveFailure(source, routeId, protocol + " Receive Failure -- Socket Bind Error");
        return platform::UniqueFd();
    }
    // Backlog of 100 pending connections; on every early return UniqueFd closes the descriptor.
    if (listen(fd.Get(), 100) != 0) {
        ReceiveFailure(source, routeId, protocol + " Receive Failure -- Socket listen Error");
        return platform::UniqueFd();
    }
    return fd;
}

}  // namespace

bool PeerAllowed(const std::string& peer, const std::vector<std::string>& allowed) {
    const std::string address = Unmapped(peer);
    // An empty peer, from a failed address lookup, is never allowed; matching is exact string
    // equality on the unmapped forms.
    return !address.empty() && std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

std::vector<std::string> AllowedPeers(const std::string& host, const std::string& extraList) {
    std::vector<std::string> allowed;
    std::string name = host;
    // A bracketed IPv6 literal such as "[::1]" is unwrapped to "::1" so getaddrinfo can parse it.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Every address the host resolves to is allowed; if resolution fails, only the extra list
    // remains.
    if (!name.empty() && getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            const std::string address = NumericAddress(a->ai_addr, a->ai_addrlen);
            if (!address.empty()) {
                allowed.push_back(address);
            }
        }
        freeaddrinfo(found);
    }
    size_t start = 0;
    while (start <= extraList.size()) {
        size_t end = extraList.find_first_of(",;", start);
        if (end == std::string::npos) {
            end = extraList.size();
        }
        const std::string item = Trimmed(std::string_view(extraList).substr(start, end - start));
        if (!item.empty()) {
            allowed.push_back(Unmapped(item));
        }
        start = end + 1;
    }
    return allowed;
}

SmscReceiveServer::SmscReceiveServer(std::string routeId, SmscReceivePort port,
                                     SmscConnectionServer serve)
    : routeId_(std::move(routeId)),
      port_(std::move(port)),
      serve_(std::move(serve)),
      listenSource_("ThreadProcess" + port_.protocol + "Receive"),
      connectionSource_(listenSource_ + "Connection") {
    // The thread is started in the body so that every member it uses, including the mutex and
    // list, is constructed first.
    listener_ = std::thread([this] {
        platform::EnsureAlternateSignalStack();
        AssignThreadNumber(listenSource_);
        Listen();
        ReleaseThreadNumber();
    });
}

SmscReceiveServer::~SmscReceiveServer() {
    // The listener sees stop_ within one kAcceptWaitMs wait. Connection threads end when serve_,
    // given the same flag, returns. They are joined only after the listener, so no new one can be
    // added meanwhile.
    stop_ = true;
    if (listener_.joinable()) {
        listener_.join();
    }
    ReapConnections(true);
}

void SmscReceiveServer::ReapConnections(bool all) {
    std::lock_guard lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        // With all false, only threads whose Serve has set done are joined, so the listener never
        // blocks on a live connection.
        if (all || it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void SmscReceiveServer::Listen() {
    const char* source = listenSource_.c_str();
    const char* protocol = port_.protocol.c_str();
    platform::UniqueFd listener =
        OpenListener(listenSource_, port_.protocol, routeId_, port_.bindIp, port_.port);
    if (!listener) {
        return;
    }
    DebugLogF(source, "%s Receive started on port %u", protocol, port_.port);
    const std::vector<std::string> allowed = AllowedPeers(port_.host, port_.allowedIps);
    while (!stop_ && !ShutdownRequested()) {
        pollfd p{listener.Get(), POLLIN, 0};
        const int ready = poll(&p, 1, kAcceptWaitMs);
        // Finished connections are joined after every wait, even a timed-out one, so the list does
        // not keep dead threads.
        ReapConnections(false);
        // An interrupted poll is retried; any other poll error ends the listener, and with it new
        // connections for this route.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        platform::UniqueFd accepted(
            accept4(listener.Get(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
        if (!accepted) {
            continue;
        }
        const std::string peer = NumericAddress(reinterpret_cast<sockaddr*>(&from), length);
        if (!PeerAllowed(peer, allowed)) {
            // Anything that reaches this port could otherwise write inbound messages and
            // receipts in the SMSC's name.
            DebugLogF(source,
                      "%s Receive refused a connection from %s: not an address of the SMSC of %s",
                      protocol, peer.c_str(), routeId_.c_str());
            continue;
        }
        std::lock_guard lock(connectionsMutex_);
        // A std::list keeps each element's address stable, so the thread can hold a pointer to its
        // done flag while other elements are added or erased.
        Connection& connection = connections_.emplace_back();
        // Ownership of the descriptor passes to the thread. If the thread cannot start, the
        // descriptor is shut down and closed here and the empty entry is removed.
        const int fd = accepted.Release();
        try {
            connection.thread = std::thread([this, fd, peer, done = &connection.done] {
                platform::EnsureAlternateSignalStack();
                AssignThreadNumber(connectionSource_);
                Serve(fd, peer, done);
                ReleaseThreadNumber();
            });
        } catch (const std::system_error&) {
            DebugLog(source, "Error starting thread");
            shutdown(fd, SHUT_RDWR);
            close(fd);
            connections_.pop_back();
        }
    }
    DebugLogF(source, "%s Receive on port %u ended", protocol, port_.port);
}

void SmscReceiveServer::Serve(int socket, const std::string& peer, std::atomic<bool>* done) {
    platform::UniqueFd fd(socket);
    const CuttableLink cuttable(fd.Get());
    DebugLogF(connectionSource_.c_str(), "Processing %s connection from %s...\n",
              port_.protocol.c_str(), peer.c_str());
    serve_(fd.Get(), peer, stop_);
    // Sends FIN to the SMSC before UniqueFd closes the socket when this function returns.
    shutdown(fd.Get(), SHUT_WR);
    DebugLog(connectionSource_, "Releasing Connection");
    *done = true;
}

}  // namespace msgrelay::routing
