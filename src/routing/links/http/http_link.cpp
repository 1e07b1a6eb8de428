// The HTTP SMSC link block. Each message is one request and one answer, so the link keeps no
// session: the path to the server is tested when the block starts and after every failed
// request, and a kept-alive connection (UseKeepAlive) lives in the block's slot between
// requests. The queue pass takes its files through the file selection the SMPP link's pass
// uses (routing/dispatch_file_selection.h), so both take the same files, in the same order and
// under the same route rules, locks and retry times; results go through the shared result
// handling, so counters, activity lines, retries and the error queue read alike for both links.
#include "routing/links/http/http_link.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "routing/dispatch_file_selection.h"
#include "routing/dispatch_rate.h"
#include "routing/dispatch_screen.h"
#include "routing/links/http/http_link_settings.h"
#include "routing/links/http/http_send.h"
#include "routing/queued_name.h"
#include "routing/route_backup.h"
#include "routing/smsc_lock.h"
#include "store/queue_cache.h"
#include "store/retry_schedule.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::http_link {
namespace {

// How long the connection test waits for the server to accept.
constexpr int kConnectTestMs = 10000;
// How long an idle pass waits for a new message or a shutdown.
constexpr unsigned kIdleWaitMs = 1000;

enum class Reach { kConnected, kNoSocket, kRefused };

// Binds `fd` to the local address `bindIp` (a numeric address of the socket's family).
bool BindLocal(int fd, int family, const std::string& bindIp) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* local = nullptr;
    if (getaddrinfo(bindIp.c_str(), nullptr, &hints, &local) != 0) {
        return false;
    }
    const bool bound = bind(fd, local->ai_addr, local->ai_addrlen) == 0;
    freeaddrinfo(local);
    return bound;
}

// Opens (and closes again) a TCP connection to `host`:`port`, from `bindIp` when set.
Reach TryConnect(const std::string& host, unsigned port, const std::string& bindIp) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // "[::1]" in a route id or an [SDKLink] value is an address without its brackets here.
    const std::string name = host.size() > 2 && host.front() == '[' && host.back() == ']'
                                 ? host.substr(1, host.size() - 2)
                                 : host;
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) {
        return Reach::kRefused;
    }
    bool anySocket = false;
    bool connected = false;
    for (const addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        platform::UniqueFd fd(
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            continue;
        }
        anySocket = true;
        if (!bindIp.empty() && !BindLocal(fd.Get(), a->ai_family, bindIp)) {
            continue;
        }
        if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        if (errno != EINPROGRESS) {
            continue;
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = poll(&p, 1, kConnectTestMs) == 1 &&
                    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    freeaddrinfo(found);
    if (!anySocket) {
        return Reach::kNoSocket;
    }
    return connected ? Reach::kConnected : Reach::kRefused;
}

// Tests the path requests take: to the proxy when the route has one, else to the server. ""
// when the connection was accepted, else the failure text.
std::string TestConnection(const HttpLinkSettings& settings) {
    char failure[600];
    Reach reach;
    if (settings.UsesProxy()) {
        if (!settings.proxy) {
            return "HTTP Failure -- Unable to connect to HTTP proxy server at " +
                   settings.proxyText;
        }
        std::snprintf(failure, sizeof failure,
                      "HTTP Failure -- Unable to connect to HTTP proxy server at %s:%u",
                      settings.proxy->host.c_str(), settings.proxy->port);
        reach = TryConnect(settings.proxy->host, settings.proxy->port, settings.bindIp);
    } else {
        std::snprintf(failure, sizeof failure,
                      "HTTP Failure -- Unable to connect to HTTP server at %s:%u",
                      settings.host.c_str(), settings.port);
        reach = TryConnect(settings.host, settings.port, settings.bindIp);
    }
    switch (reach) {
        case Reach::kConnected:
            return "";
        case Reach::kNoSocket:
            return "HTTP Failure -- General Socket Error";
        case Reach::kRefused:
            break;
    }
    return failure;
}

// One queue pass over the outbound queue tree.
class HttpPass {
public:
    HttpPass(RouteThreadContext& context, const HttpLinkSettings& settings,
             http_client::PersistentConnection* connection)
        : context_(context),
          settings_(settings),
          connection_(connection),
          queueDir_(QueueDirectory()) {}

    // Sends what the route takes. Returns after a pass; `linkFailed` when a request got no
    // answer.
    void Run();
    bool LinkFailed() const { return linkFailed_; }
    unsigned Sent() const { return sent_; }

private:
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);
    bool WaitSendSlot();

    RouteThreadContext& context_;
    const HttpLinkSettings& settings_;
    http_client::PersistentConnection* connection_;
    const std::string queueDir_;
    RetrySettings retrySettings_;
    bool linkFailed_ = false;
    unsigned sent_ = 0;
};

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

void HttpPass::Run() {
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
    context_.retryDue.Tidy(std::time(nullptr));
    context_.skip.BeginPass();
    const FileSelection selection{context_, queueDir_, retrySettings_, FileSelectionStyle{}};
    const auto send = [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
        return SendSelected(name, queued, lock);
    };
    const auto process = [&](const QueuedName& name, bool successor) {
        return SelectFile(selection, name, successor, send);
    };
    const auto stopping = [this] { return linkFailed_ || Stopping(context_); };
    for (const std::string& dir : QueuePassDirectories()) {
        for (const std::string& file : QueueCacheFiles(dir)) {
            if (stopping()) {
                break;
            }
            if (PassOverByName(selection, file)) {
                continue;
            }
            QueuedName name = QueuedName::Parse(file);
            ProcessWithSuccessors(queueDir_, name, process, stopping);
        }
    }
    context_.skip.EndPass(linkFailed_);
}

// The route's SMSCSendLimit and the gateway's MessageThrottleDelay. False on stop.
bool HttpPass::WaitSendSlot() {
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    while (context_.interval.RemainingMs(platform::TickCount()) != 0 ||
           !TakeGatewaySendSlot(delay, platform::TickCount())) {
        if (ShutdownRequested()) {
            return false;
        }
        platform::SleepMs(1);
    }
    return true;
}

// This claimed file is due, eligible and locked for this route; now send it.
FileResult HttpPass::SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    const RouteIdentity& route = context_.route;
    SmsMessage& m = queued.message;
    if (!WaitSendSlot()) {
        queued.claim.Release();
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        return FileResult::kPassed;
    }
    const SendOutcome sent = SendHttpMessage(route.routeId, settings_, queued, connection_);
    context_.interval.MarkSent(platform::TickCount());
    FileResult outcome = FileResult::kSent;
    if (sent.result == 0) {
        HandleSendSuccess(queued, route, sent.smscMessageId);
        ++sent_;
    } else {
        if (sent.linkFailed) {
            linkFailed_ = true;
        }
        if (sent.final) {
            // The SMSC's own answer refused the message: another attempt would get the same.
            m.retryCount = std::max<uint32_t>(
                m.retryCount, static_cast<uint32_t>(context_.policy.retryMaxAttempts + 1));
        }
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        if (HandleSendFailure(queued, route, sent.result, sent.errorText, context_.policy,
                              failedAt) == FailureOutcome::kRetry) {
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        }
        outcome = FileResult::kFailed;
    }
    ReleaseSmscLock(name, queueDir_, route.routeId, sent.result != 0, &lock);
    return outcome;
}

}  // namespace

bool RunHttpLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    if (context.instance > 1) {
        // One connection per HTTP route: each message is its own request.
        return false;
    }
    HttpLinkSettings current = ReadHttpLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadHttpLinkSettings(routeId) != current; };
    RouteWake wake;
    bool firstAttempt = true;
    while (!Stopping(context)) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        current = ReadHttpLinkSettings(routeId);
        if (const std::string failure = TestConnection(current); !failure.empty()) {
            RecordConnectFailure(context, failure);
            continue;
        }
        RecordConnectSuccess(context, "HTTP connection OK");
        http_client::PersistentConnection kept;
        bool linkFailed = false;
        while (!linkFailed && !Stopping(context)) {
            wake.PassBegins();
            SetRouteStatus(routeId, "");
            HttpPass pass(context, current, current.keepAlive ? &kept : nullptr);
            pass.Run();
            linkFailed = pass.LinkFailed();
            if (!linkFailed && pass.Sent() == 0) {
                wake.WaitIdle(-1, kIdleWaitMs);
            }
            CheckRestart(context, settingsChanged);
            context.ReloadLimits();
        }
        if (kept.Holding()) {
            DebugLog("HTTPSMSC", "Closing HTTP SMSC keep-alive socket");
        }
        kept.Close();
    }
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing::http_link
