#include "routing/links/cimd/cimd_receive_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/thread_numbers.h"
#include "platform/fatal_signal.h"
#include "platform/unique_fd.h"
#include "routing/links/cimd/cimd_api.h"
#include "routing/links/ucp/ucp_receive_server.h"
#include "routing/smpp_link_registry.h"
#include "store/activity_log.h"

namespace msgrelay::routing::cimd_link {
namespace {

constexpr const char* kListenSource = "ThreadProcessCIMDReceive";
constexpr const char* kConnectionSource = "ThreadProcessCIMDReceiveConnection";
// How long one wait for a connection lasts: a stop is seen within it.
constexpr int kAcceptWaitMs = 1000;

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
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return Unmapped(host);
}

void ReceiveFailure(const std::string& routeId, const char* text) {
    LogRouteEvent(routeId, text);
    DebugLog(kListenSource, text);
}

// The listening socket on `bindIp` (every address when empty) and `port`; -1 after logging why.
platform::UniqueFd OpenListener(const std::string& routeId, const std::string& bindIp,
                                unsigned port) {
    addrinfo hints{};
    hints.ai_family = bindIp.empty() ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(bindIp.empty() ? nullptr : bindIp.c_str(), service.c_str(), &hints, &found) !=
        0) {
        ReceiveFailure(routeId, "CIMD Receive Failure -- Socket Bind Error");
        return platform::UniqueFd();
    }
    platform::UniqueFd fd(
        socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
    if (!fd) {
        freeaddrinfo(found);
        ReceiveFailure(routeId, "CIMD Receive Failure -- General Socket Error");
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
        ReceiveFailure(routeId, "CIMD Receive Failure -- Socket Bind Error");
        return platform::UniqueFd();
    }
    if (listen(fd.Get(), 100) != 0) {
        ReceiveFailure(routeId, "CIMD Receive Failure -- Socket listen Error");
        return platform::UniqueFd();
    }
    return fd;
}

}  // namespace

CimdReceiveServer::CimdReceiveServer(std::string routeId, const CimdLinkSettings& settings)
    : routeId_(std::move(routeId)), settings_(settings) {
    listener_ = std::thread([this] {
        platform::EnsureAlternateSignalStack();
        AssignThreadNumber(kListenSource);
        Listen();
        ReleaseThreadNumber();
    });
}

CimdReceiveServer::~CimdReceiveServer() {
    stop_ = true;
    if (listener_.joinable()) {
        listener_.join();
    }
    ReapConnections(true);
}

void CimdReceiveServer::ReapConnections(bool all) {
    std::lock_guard lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (all || it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void CimdReceiveServer::Listen() {
    platform::UniqueFd listener = OpenListener(routeId_, settings_.bindIp, settings_.receivePort);
    if (!listener) {
        return;
    }
    DebugLogF(kListenSource, "CIMD Receive started on port %u", settings_.receivePort);
    const std::vector<std::string> allowed =
        ucp_link::AllowedPeers(settings_.host, settings_.receiveAllowedIps);
    while (!stop_ && !ShutdownRequested()) {
        pollfd p{listener.Get(), POLLIN, 0};
        const int ready = poll(&p, 1, kAcceptWaitMs);
        ReapConnections(false);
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
        if (!ucp_link::PeerAllowed(peer, allowed)) {
            // Anything that reaches this port could otherwise write inbound messages and
            // status reports in the SMSC's name.
            DebugLogF(kListenSource,
                      "CIMD Receive refused a connection from %s: not an address of the SMSC of %s",
                      peer.c_str(), routeId_.c_str());
            continue;
        }
        std::lock_guard lock(connectionsMutex_);
        Connection& connection = connections_.emplace_back();
        const int fd = accepted.Release();
        try {
            connection.thread = std::thread([this, fd, peer, done = &connection.done] {
                platform::EnsureAlternateSignalStack();
                AssignThreadNumber(kConnectionSource);
                Serve(fd, peer, done);
                ReleaseThreadNumber();
            });
        } catch (const std::system_error&) {
            DebugLog(kListenSource, "Error starting thread");
            shutdown(fd, SHUT_RDWR);
            close(fd);
            connections_.pop_back();
        }
    }
    DebugLogF(kListenSource, "CIMD Receive on port %u ended", settings_.receivePort);
}

void CimdReceiveServer::Serve(int socket, const std::string& peer, std::atomic<bool>* done) {
    platform::UniqueFd fd(socket);
    const CuttableLink cuttable(fd.Get());
    const CimdApi& api = GetCimdApi();
    DebugLogF(kConnectionSource, "Processing CIMD connection from %s...\n", peer.c_str());
    const char* route = routeId_.c_str();
    api.connect(route, fd.Get(), peer.c_str(), 0);
    while (!stop_ && !ShutdownRequested() && api.checkLinkStatus(route, fd.Get()) != 0) {
        if (api.yield(route, fd.Get(), 1) == TELLINK_LINK_LOST) {
            break;
        }
    }
    shutdown(fd.Get(), SHUT_WR);
    DebugLog(kConnectionSource, "Releasing Connection");
    *done = true;
}

}  // namespace msgrelay::routing::cimd_link
