// The definitions of smsc_link.h's templates, included by the one file of each protocol that
// instantiates them for its Link (ucp/ucp_link.cpp, cimd/cimd_link.cpp).
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "routing/dispatch_rate.h"
#include "routing/dispatch_rules.h"
#include "routing/dispatch_smpp_link.h"
#include "routing/links/smsc_connect.h"
#include "routing/links/smsc_link.h"
#include "routing/links/smsc_receive_server.h"
#include "routing/links/ucp/ucp_content.h"
#include "routing/route_backup.h"
#include "routing/smpp_link_registry.h"
#include "routing/smsc_lock.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing {
namespace smsc_link_detail {

inline constexpr const char* kSource = "ThreadProcessModem";
// How long an idle pass waits for new work or the SMSC's traffic.
inline constexpr unsigned kIdleWaitMs = 1000;

inline bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

template <typename Link>
bool IsLinkResult(int result) {
    return result == Link::kNoConnection || result == Link::kLinkLost ||
           result == Link::kNoResponse;
}

// Runs queue passes over a logged-in connection until it fails, the gateway stops or the
// route's settings change.
template <typename Link>
void RunSession(RouteThreadContext& context, const SmscLinkSettings& settings, int socket,
                const std::function<bool()>& settingsChanged) {
    const char* route = context.route.routeId.c_str();
    RouteWake wake;
    uint32_t lastActivity = platform::TickCount();
    bool linkFailed = false;
    while (!linkFailed && !Stopping(context)) {
        wake.PassBegins();
        SmscPass<Link> pass(context, settings, socket);
        pass.Run();
        linkFailed = pass.LinkFailed();
        if (pass.Sent() != 0) {
            lastActivity = platform::TickCount();
        }
        if (!linkFailed && pass.Sent() == 0) {
            if (wake.WaitIdle(socket, kIdleWaitMs) == IdleWaitEnd::kReadable) {
                lastActivity = platform::TickCount();
            }
            if (!wake.Usable()) {
                Link::Yield(socket, route, 1);
            }
        }
        // Messages and notifications the SMSC sent meanwhile; a closed connection shows here.
        if (!linkFailed && (Link::Yield(socket, route, 0) == Link::kLinkLost ||
                            Link::CheckLinkStatus(socket, route) == 0)) {
            DebugLogF(kSource, "%s connection to %s was closed", Link::kProtocol, route);
            linkFailed = true;
        }
        if (!linkFailed && settings.keepAliveSeconds > 0 &&
            platform::TickCount() - lastActivity >=
                static_cast<uint32_t>(settings.keepAliveSeconds) * 1000u) {
            const int result = Link::EnquireLink(socket, route);
            lastActivity = platform::TickCount();
            if (result < 0) {
                DebugLogF(kSource, "%s keep-alive failed on %s: %s", Link::kProtocol, route,
                          Link::ErrorText(result));
                linkFailed = true;
            }
        }
        CheckRestart(context, settingsChanged);
        context.ReloadLimits();
    }
}

// The receive port's connection: the library serves it until the SMSC closes it or the port
// stops.
template <typename Link>
std::unique_ptr<SmscReceiveServer> StartReceivePort(const std::string& routeId,
                                                    const SmscLinkSettings& s) {
    return std::make_unique<SmscReceiveServer>(
        routeId,
        SmscReceivePort{Link::kProtocol, s.host, s.bindIp, s.receivePort, s.receiveAllowedIps},
        [routeId](int fd, const std::string& peer, const std::atomic<bool>& stop) {
            const char* route = routeId.c_str();
            Link::Connect(fd, route, peer.c_str(), 0);
            while (!stop && !ShutdownRequested() && Link::CheckLinkStatus(fd, route) != 0) {
                if (Link::Yield(fd, route, 1) == Link::kLinkLost) {
                    break;
                }
            }
        });
}

}  // namespace smsc_link_detail

template <typename Link>
SmscPass<Link>::SmscPass(RouteThreadContext& context, const SmscLinkSettings& settings, int socket)
    : context_(context), settings_(settings), socket_(socket), queueDir_(QueueDirectory()) {}

template <typename Link>
void SmscPass<Link>::Run() {
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
    context_.retryDue.Tidy(std::time(nullptr));
    // The result is the SMSC's error code: only the route's list (and the age and attempt
    // limits) make it final, never the meaning an SMPP status of the same number has.
    context_.policy.rejectCodes = Link::RejectCodes(context_.route.routeId);
    context_.policy.smppStatusRules = false;
    context_.skip.BeginPass();
    const FileSelection selection{context_, queueDir_, retrySettings_, FileSelectionStyle{}};
    WalkQueueOnce(
        selection,
        [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
            return SendSelected(name, queued, lock);
        },
        [this] { return linkFailed_ || smsc_link_detail::Stopping(context_); });
    context_.skip.EndPass(linkFailed_);
}

// The route's SMSCSendLimit, then the gateway's MessageThrottleDelay; the SMSC's traffic is read
// while waiting. False on stop or a lost link.
template <typename Link>
bool SmscPass<Link>::WaitSendSlot() {
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    while (context_.interval.RemainingMs(platform::TickCount()) != 0 ||
           !TakeGatewaySendSlot(delay, platform::TickCount())) {
        if (ShutdownRequested()) {
            return false;
        }
        if (Link::Yield(socket_, context_.route.routeId.c_str(), 0) == Link::kLinkLost) {
            linkFailed_ = true;
            return false;
        }
        platform::SleepMs(1);
    }
    return true;
}

template <typename Link>
FileResult SmscPass<Link>::SendSelected(const QueuedName& name, QueuedMessage& queued,
                                        SmscLock& lock) {
    const RouteIdentity& route = context_.route;
    const SmsMessage& m = queued.message;
    if (!WaitSendSlot()) {
        queued.claim.Release();
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        return FileResult::kPassed;
    }
    DebugLogF(smsc_link_detail::kSource, "Processing %s...", queued.name.c_str());
    const std::string gatewayId = GatewayMessageId(queued.name);
    SmscSubmission submission;
    submission.recipient = ApplyPrefixConversion(
        settings_.outRecipPrefixConvert,
        Settings()->allowAlphaRecip ? m.recipient : CleanRecipient(m.recipient));
    submission.sender =
        ChooseSender(ApplyPrefixConversion(settings_.outSenderPrefixConvert, m.sender),
                     settings_.senderAddress, settings_.senderAddressOverride);
    submission.options = "OurMsgId=" + gatewayId;
    if (!m.billingInfo.empty()) {
        submission.options += ";BillingInfo=" + m.billingInfo;
    }
    const ucp_link::UcpContent content = ucp_link::SubmitContent(m);
    submission.protocolId = m.pid;
    submission.dataCoding = content.dataCoding;
    submission.udh = m.udh;
    submission.message = content.message;
    submission.flags = m.flags;
    submission.binary = content.binary;
    char messageId[Link::kMessageIdSize] = "";
    const int result = Link::Submit(socket_, route.routeId.c_str(), submission, messageId);
    context_.interval.MarkSent(platform::TickCount());
    FileResult outcome = FileResult::kSent;
    if (result == 0) {
        // The SMSC's notifications name the message by this id: recorded under the route, where
        // inbound processing looks a notification's id up.
        if (messageId[0] != '\0') {
            SMSCMessageIdAdd(route.routeId.c_str(), messageId, gatewayId.c_str(),
                             m.submitUser.c_str(), m.sender.c_str(), m.recipient.c_str());
        }
        HandleSendSuccess(queued, route, messageId);
        ++sent_;
    } else {
        if (smsc_link_detail::IsLinkResult<Link>(result)) {
            linkFailed_ = true;
        }
        const std::string errorText = Link::ErrorText(result);
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        const FailureOutcome failure =
            HandleSendFailure(queued, route, result, errorText, context_.policy, failedAt);
        if (failure == FailureOutcome::kRetry) {
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        }
        outcome = FileResult::kFailed;
    }
    ReleaseSmscLock(name, queueDir_, route.routeId, result != 0, &lock);
    // What the SMSC sent meanwhile (notifications of earlier messages) is taken before the next
    // submission, so a backlog does not hold it up.
    if (!linkFailed_ && Link::Yield(socket_, route.routeId.c_str(), 0) == Link::kLinkLost) {
        linkFailed_ = true;
    }
    return outcome;
}

template <typename Link>
bool RunSmscLinkBlock(RouteThreadContext& context) {
    const std::string protocol = Link::kProtocol;
    if (!Link::Loaded()) {
        return RunUnavailableLinkBlock(context, protocol + " Failure -- Support DLL " +
                                                    Link::kLibrary + ".DLL did not initialize");
    }
    Link::SetReceiveCallback();
    const std::string& routeId = context.route.routeId;
    SmscLinkSettings current = ReadSmscLinkSettings(routeId);
    const auto settingsChanged = [&] { return ReadSmscLinkSettings(routeId) != current; };
    // One listener per route: the first instance owns it for as long as its block runs.
    std::unique_ptr<SmscReceiveServer> receiver;
    if (context.instance == 1 && current.receive && current.receivePort != 0) {
        receiver = smsc_link_detail::StartReceivePort<Link>(routeId, current);
    }
    bool firstAttempt = true;
    while (!smsc_link_detail::Stopping(context)) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        std::string failure;
        platform::UniqueFd fd = ConnectSmsc(
            {protocol, current.host, current.port, current.bindIp, current.localPort}, &failure);
        if (!fd) {
            RecordConnectFailure(context, failure);
            continue;
        }
        // A submission waiting on an SMSC that stopped answering is cut at the end of a stop.
        const CuttableLink cuttable(fd.Get());
        if (Link::Connect(fd.Get(), routeId.c_str(), current.host.c_str(),
                          static_cast<int>(current.port)) != 0) {
            RecordConnectFailure(context, protocol + " Failure -- General Socket Error");
            continue;
        }
        const int bound = Link::Bind(fd.Get(), routeId.c_str(), current);
        if (bound != 0) {
            RecordConnectFailure(
                context, protocol + " Failure -- Unable to login to " + protocol +
                             " server with specified parameters:  " + Link::ErrorText(bound));
            continue;
        }
        RecordConnectSuccess(context, (protocol + " connection OK").c_str());
        smsc_link_detail::RunSession<Link>(context, current, fd.Get(), settingsChanged);
    }
    // The next block may be another kind of link, judged by SMPP statuses again.
    context.policy.smppStatusRules = true;
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing
