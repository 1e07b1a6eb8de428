// ThreadProcessSMPPReceive: keeps one bind_receiver link of an SMPP route open.
//
// Each attempt walks socket, local bind, connect, TLS and bind; a failing step is reported for
// the route (debug log and route status, as the route thread reports its own link) and the
// next attempt waits for the route's reconnect schedule. Once bound, the thread keeps the link
// alive with enquire_links, drains the library's receive queue and yields to the library once
// a second, which reads the SMSC's deliver_sms and answers them. Whether the route still wants
// this instance is checked on every turn of that loop, so lowering ReceiverCount ends the
// thread whether or not KeepAlive is on.
#include "routing/smpp_receive_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/unique_fd.h"
#include "routing/dispatch_rules.h"
#include "routing/route_backup.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "routing/smpp_link.h"
#include "routing/smpp_link_registry.h"
#include "store/retry_schedule.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

constexpr const char* kLogName = "ThreadProcessSMPPReceive";
constexpr unsigned kDefaultKeepAliveSeconds = 58;

unsigned PortNumber(std::string_view text) {
    const long value = ParseNumberSetting(text);
    return value > 0 && value <= 65535 ? static_cast<unsigned>(value) : 0;
}

// The route's link settings with the receiver's ports: ReceiverPort gives the local port and,
// after a colon, a remote port that replaces the route id's.
SmppLinkSettings ReadReceiverSettings(const std::string& routeId) {
    SmppLinkSettings s = ReadSmppLinkSettings(routeId);
    const std::string receiverPort = RouteSetting(routeId, RoutingKey("ReceiverPort"));
    const size_t colon = receiverPort.find(':');
    s.localPort = PortNumber(receiverPort.substr(0, colon));
    s.port = SplitRouteAddress(routeId).port;
    if (colon != std::string::npos && PortNumber(receiverPort.substr(colon + 1)) != 0) {
        s.port = PortNumber(receiverPort.substr(colon + 1));
    }
    return s;
}

// Seconds between enquire_links: empty gives 58, 0 turns them off.
unsigned KeepAliveSeconds(const std::string& routeId) {
    const std::string value = RouteSetting(routeId, RoutingKey("KeepAlive"));
    if (value.empty()) {
        return kDefaultKeepAliveSeconds;
    }
    const long seconds = ParseNumberSetting(value);
    return seconds > 0 ? static_cast<unsigned>(seconds) : 0;
}

int64_t MonotonicSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ReportFailure(const std::string& routeId, const std::string& text) {
    DebugLogF(kLogName, "%s: %s", routeId.c_str(), text.c_str());
    SetRouteStatus(routeId, text);
}

std::string Formatted(const char* format, const std::string& host, unsigned port) {
    char text[512];
    std::snprintf(text, sizeof text, format, host.c_str(), port);
    return text;
}

// Binds the socket to BindIP and the local receiver port. False with the failure text.
bool BindLocal(int fd, const SmppLinkSettings& s, std::string* failure) {
    if (s.bindIp.empty() && s.localPort == 0) {
        return true;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(s.localPort));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if ((!s.bindIp.empty() && inet_pton(AF_INET, s.bindIp.c_str(), &local.sin_addr) != 1) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "SMPP Failure -- Unable to bind to SMPP receiver port %u",
                      s.localPort);
        *failure = text;
        return false;
    }
    if (s.localPort != 0) {
        DebugLogF(kLogName, "Debug:  SMPP receiver port bound to %u", s.localPort);
    }
    return true;
}

void SetSocketOptions(int fd) {
    const int receiveBuffer = 32768;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (IsTrueSetting(GatewaySetting(RoutingKey("SMPPNoDelay")))) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    } else {
        const int sendBuffer = 16384;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
}

// The TLS session of one attempt, freed on every way out.
class TlsHolder {
public:
    ~TlsHolder() {
        if (session_ != nullptr) {
            api_.freeSession(session_);
        }
    }
    // Client handshake with the SMSC; `*diagnostic` gets tlsshim's text (may be empty).
    bool Start(int socket, const SmppLinkSettings& s, std::string* diagnostic) {
        api_ = GetRouteTlsApi();
        if (!api_.Loaded()) {
            *diagnostic = "tlsshim is not loaded";
            return false;
        }
        char text[1024] = "";
        session_ = api_.initSession(socket, s.host.c_str(),
                                    s.verifyPeer ? 0u : SSL_SESSION_NO_VERIFY, text, sizeof text);
        text[sizeof text - 1] = '\0';
        *diagnostic = text;
        return session_ != nullptr;
    }
    SslSession* Session() const { return session_; }

private:
    RouteTlsApi api_;
    SslSession* session_ = nullptr;
};

enum class Outcome { kFailed, kLinkEnded, kStopped };

// One connection attempt and, when it binds, the bound loop.
Outcome RunOneLink(ReceiverControl& control, const SmppApi& api) {
    const std::string& routeId = control.RouteId();
    if (!api.Loaded()) {
        ReportFailure(routeId, "SMPP Failure -- Support DLL PDULINK.DLL did not initialize");
        return Outcome::kFailed;
    }
    const SmppLinkSettings s = ReadReceiverSettings(routeId);
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        ReportFailure(routeId, "SMPP Failure -- General Socket Error");
        return Outcome::kFailed;
    }
    const CuttableLink cuttable(socket.Get());  // removed before the socket closes
    std::string failure;
    if (!BindLocal(socket.Get(), s, &failure)) {
        ReportFailure(routeId, failure);
        return Outcome::kFailed;
    }
    if (s.host.empty() || s.port == 0 ||
        api.connect(socket.Get(), s.section.c_str(), s.host.c_str(), static_cast<int>(s.port)) !=
            0) {
        ReportFailure(
            routeId,
            Formatted("SMPP Failure -- Unable to connect to SMPP server at %s:%u", s.host, s.port));
        return Outcome::kFailed;
    }
    TlsHolder tls;
    if (s.useSsl) {
        // Without tlsshim the link is refused rather than opened in the clear: the route asked
        // for its credentials and messages to be protected.
        std::string diagnostic;
        const bool secured = tls.Start(socket.Get(), s, &diagnostic);
        if (!diagnostic.empty()) {
            DebugLog(kLogName, diagnostic);
        }
        if (!secured) {
            ReportFailure(routeId, Formatted("SMPP Failure -- Unable to negotiate SSL/TLS "
                                             "connection with SMPP server at %s:%u",
                                             s.host, s.port));
            return Outcome::kFailed;
        }
    }
    const int bound = api.bind(socket.Get(), tls.Session(), s.section.c_str(), s.interfaceVersion,
                               PDULINK_BIND_RECEIVER, s.userName.c_str(), s.password.c_str(),
                               s.systemType.c_str());
    if (bound != 0) {
        const char* text = api.errorText(bound);
        ReportFailure(routeId,
                      std::string("SMPP Failure -- Unable to login to SMPP server with specified "
                                  "parameters:  ") +
                          (text != nullptr ? text : ""));
        return Outcome::kFailed;
    }
    DebugLogF(kLogName, "SMPP receiver connection OK %s (instance %u)", routeId.c_str(),
              control.Instance());
    SetSocketOptions(socket.Get());

    Outcome outcome = Outcome::kLinkEnded;
    bool linkFailed = false;
    int64_t lastEnquire = MonotonicSeconds();
    while (api.checkLinkStatus(socket.Get(), tls.Session(), s.section.c_str()) != 0) {
        if (control.Stopping()) {
            outcome = Outcome::kStopped;
            break;
        }
        if (ConfiguredReceiverCount(routeId) < control.Instance()) {
            DebugLogF(kLogName, "Stopping receiver %s (instance %u)", routeId.c_str(),
                      control.Instance());
            outcome = Outcome::kStopped;
            break;
        }
        const unsigned keepAlive = KeepAliveSeconds(routeId);
        if (keepAlive != 0 && MonotonicSeconds() - lastEnquire >= keepAlive) {
            lastEnquire = MonotonicSeconds();
            if (api.enquireLink(socket.Get(), tls.Session(), s.section.c_str(), 0) != 0) {
                linkFailed = true;
                break;
            }
        }
        api.receiveFromAsyncQ(s.section.c_str());
        int linkError = 0;
        api.yield(socket.Get(), tls.Session(), s.section.c_str(), 0, 1, &linkError);
        if (linkError != 0) {
            linkFailed = true;
            break;
        }
    }
    if (!linkFailed && api.checkLinkStatus(socket.Get(), tls.Session(), s.section.c_str()) != 0) {
        api.unbind(socket.Get(), tls.Session(), s.section.c_str(), 0);
    }
    return outcome;
}

}  // namespace

void ReceiverControl::RequestStop() {
    stop_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

bool ReceiverControl::Stopping() const {
    return stop_.load(std::memory_order_acquire) || ShutdownRequested();
}

bool ReceiverControl::Sleep(unsigned ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    while (!Stopping()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return false;
        }
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                    end - now, std::chrono::seconds(1)));
    }
    return true;
}

void ReceiverControl::MarkFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool ReceiverControl::WaitFinished(unsigned ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished_; });
}

bool ReceiverControl::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

unsigned ConfiguredReceiverCount(const std::string& routeId) {
    const std::string section = RouteSectionOf(routeId);
    return ParseConnectionCounts(SmsIniString(section, RoutingKey("TransmitterCount")),
                                 SmsIniString(section, RoutingKey("ReceiverCount")))
        .receivers;
}

void RunSmppReceiver(ReceiverControl& control) {
    const std::string& routeId = control.RouteId();
    DebugLogF(kLogName, "Receiver for %s (instance %u) started", routeId.c_str(),
              control.Instance());
    uint32_t failures = 0;
    while (!control.Stopping()) {
        const Outcome outcome = RunOneLink(control, GetSmppApi());
        if (outcome == Outcome::kStopped) {
            break;
        }
        unsigned waitMs = 1000;
        if (outcome == Outcome::kFailed) {
            ++failures;
            const std::time_t now = std::time(nullptr);
            waitMs =
                static_cast<unsigned>((NextReconnectTime(failures, routeId, now) - now) * 1000);
        } else {
            failures = 0;
        }
        if (control.Sleep(waitMs)) {
            break;
        }
    }
    DebugLogF(kLogName, "Receiver for %s (instance %u) ended", routeId.c_str(), control.Instance());
}

}  // namespace msgrelay::routing
