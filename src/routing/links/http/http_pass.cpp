#include "routing/links/http/http_pass.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_rate.h"
#include "routing/joined_segments.h"
#include "routing/links/http/cdma_wap.h"
#include "routing/links/http/host_port.h"
#include "routing/links/http/http_send.h"
#include "routing/setting_keys.h"
#include "routing/smsc_lock.h"
#include "smpp/pdulink.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing::http_link {
namespace {

constexpr const char* kSource = "HTTPSMSC";

bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

}  // namespace

HttpPass::HttpPass(RouteThreadContext& context, const HttpLinkSettings& settings,
                   http_client::PersistentConnection* connection, ServerChoice servers)
    : context_(context),
      settings_(settings),
      connection_(connection),
      servers_(servers),
      queueDir_(QueueDirectory()) {}

void HttpPass::Run() {
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
    context_.retryDue.Tidy(std::time(nullptr));
    context_.skip.BeginPass();
    const FileSelection selection{context_, queueDir_, retrySettings_, FileSelectionStyle{}};
    WalkQueueOnce(
        selection,
        [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
            return SendSelected(name, queued, lock);
        },
        [this] { return linkFailed_ || Stopping(context_); });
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

bool HttpPass::JoinsSegments(const SmsMessage& segment) const {
    return settings_.sendLongMessage ||
           (!settings_.templateWap.empty() && PortsOfUdh(segment.udh).has_value());
}

FileResult HttpPass::LeaveQueued(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    queued.claim.Release();
    ReleaseSmscLock(name, queueDir_, context_.route.routeId, true, &lock);
    return FileResult::kPassed;
}

// This claimed file is due, eligible and locked for this route; now send it.
FileResult HttpPass::SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    const RouteIdentity& route = context_.route;
    SmsMessage& m = queued.message;
    // An SDK link's server is the recipient's: the route's settings with that host and port.
    HttpLinkSettings perRecipient;
    const HttpLinkSettings* settings = &settings_;
    std::string server;
    SendOutcome sent;
    bool resolved = true;
    if (servers_ == ServerChoice::kSdkLink) {
        server = SmsIniString(kSdkLinkSection, m.recipient);
        if (server.empty()) {
            // Taken off [SDKLink] since the message was routed here: it is no longer this
            // route's, and no other host may get it.
            DebugLogF(kSource, "%s: no SDK link server for %s, left queued", queued.name.c_str(),
                      m.recipient.c_str());
            return LeaveQueued(name, queued, lock);
        }
        if (unreachable_.count(server) != 0) {
            // That program did not answer a moment ago; its messages wait for the next pass.
            return LeaveQueued(name, queued, lock);
        }
        const std::optional<HostPort> address = ParseHostPort(server, 0);
        if (!address) {
            resolved = false;
            sent.result = PDULINK_NO_CONNECTION;
            sent.errorText = "HTTPSMSC:  Invalid SDK link server address " + server;
        } else {
            perRecipient = settings_;
            perRecipient.host = address->host;
            perRecipient.port = address->port;
            settings = &perRecipient;
        }
    }
    // A long message whose segments go in one request: the route takes all of them or, while
    // one is missing or held elsewhere, none yet.
    std::vector<QueuedMessage> others;
    std::optional<SmsMessage> whole;
    if (resolved && name.IsSegment() && JoinsSegments(m)) {
        if (!ClaimOtherSegments(queueDir_, name, &others)) {
            return LeaveQueued(name, queued, lock);
        }
        whole = JoinClaimedSegments(queued, name, others);
    }
    if (resolved && !WaitSendSlot()) {
        return LeaveQueued(name, queued, lock);
    }
    if (resolved) {
        sent = SendHttpMessage(route.routeId, *settings, queued, connection_,
                               whole ? &*whole : nullptr);
        context_.interval.MarkSent(platform::TickCount());
    }
    FileResult outcome = FileResult::kSent;
    if (sent.result == 0) {
        HandleSendSuccess(queued, route, sent.smscMessageId);
        for (QueuedMessage& other : others) {
            HandleSendSuccess(other, route, sent.smscMessageId);
        }
        sent_ += 1 + static_cast<unsigned>(others.size());
    } else {
        if (sent.linkFailed) {
            if (servers_ == ServerChoice::kSdkLink) {
                unreachable_.insert(server);
            } else {
                linkFailed_ = true;
            }
        }
        if (sent.final) {
            // The SMSC's own answer refused the message: another attempt would get the same.
            m.retryCount = std::max<uint32_t>(
                m.retryCount, static_cast<uint32_t>(context_.policy.retryMaxAttempts + 1));
        }
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        const FailureOutcome failure = HandleSendFailure(queued, route, sent.result, sent.errorText,
                                                         context_.policy, failedAt);
        if (failure == FailureOutcome::kRetry) {
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        } else if (failure == FailureOutcome::kGivenUp) {
            // The other segments go with it: left queued they would wait for ever for a
            // segment that is no longer there.
            for (QueuedMessage& other : others) {
                GiveUpQueued(other, route, sent.errorText);
            }
        }
        outcome = FileResult::kFailed;
    }
    ReleaseSmscLock(name, queueDir_, route.routeId, sent.result != 0, &lock);
    return outcome;
}

}  // namespace msgrelay::routing::http_link
