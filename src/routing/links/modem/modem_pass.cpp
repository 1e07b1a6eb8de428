/*
 * Carries out one walk of the outbound queue for a modem route. Retry settings are reloaded, then
 * each file the route takes is throttled, sent through the ModemSession and handled as a success
 * or failure, with a retry time remembered for retryable failures. Each ModemPass serves one Run;
 * its sent and failed counters start at zero and are read by RunSession afterwards to decide when
 * to test the modem.
 */
#include "routing/links/modem/modem_pass.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_rate.h"
#include "routing/dispatch_rules.h"
#include "routing/smsc_lock.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing::modem_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
// The result a failed modem exchange is handled with: not a link result, so the message is
// retried on the schedule while the session goes on.
constexpr int kModemErrorResult = 1;

}  // namespace

ModemPass::ModemPass(RouteThreadContext& context, const ModemLinkSettings& settings,
                     ModemSession& session)
    : context_(context), settings_(settings), session_(session), queueDir_(QueueDirectory()) {}

void ModemPass::Run() {
    // Retry settings are reloaded on every pass, so edits apply without reopening the modem. The
    // due list takes them and is tidied against the current time.
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
    context_.retryDue.Tidy(std::time(nullptr));
    // A modem's error texts carry no SMPP status: only the retry limits make them final.
    context_.policy.rejectCodes = RejectCodeList{};
    context_.policy.smppStatusRules = false;
    context_.skip.BeginPass();
    const FileSelection selection{context_, queueDir_, retrySettings_, FileSelectionStyle{}};
    // The stop callback ends the walk early on shutdown or restart.
    WalkQueueOnce(
        selection,
        [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
            return SendSelected(name, queued, lock);
        },
        [this] { return ShutdownRequested() || context_.restart; });
    context_.skip.EndPass(false);
}

FileResult ModemPass::SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    const RouteIdentity& route = context_.route;
    const SmsMessage& m = queued.message;
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    // Waits in 1 ms steps until the route's interval has run out and a gateway-wide send slot is
    // free under messageThrottleDelay. A negative delay setting counts as 0.
    while (context_.interval.RemainingMs(platform::TickCount()) != 0 ||
           !TakeGatewaySendSlot(delay, platform::TickCount())) {
        if (ShutdownRequested()) {
            // On shutdown the file's claim and SMSC lock are given back, and it counts as passed
            // rather than failed.
            queued.claim.Release();
            ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
            return FileResult::kPassed;
        }
        platform::SleepMs(1);
    }
    DebugLogF(kSource, "Processing %s...", queued.name.c_str());
    const std::string gatewayId = GatewayMessageId(queued.name);
    std::string recipient =
        ApplyPrefixConversion(settings_.outRecipPrefixConvert, CleanRecipient(m.recipient));
    const SendOutcome outcome = session_.Send(m, recipient);
    // The interval is marked whether or not the send succeeded.
    context_.interval.MarkSent(platform::TickCount());
    FileResult result = FileResult::kSent;
    if (outcome.ok) {
        // Status reports from this modem name the message by the reference and the recipient.
        if (!outcome.reference.empty() && (m.flags & kSmsReceiptRequested) != 0) {
            SMSCMessageIdAdd(route.routeId.c_str(), outcome.reference.c_str(), gatewayId.c_str(),
                             m.submitUser.c_str(), m.sender.c_str(), m.recipient.c_str());
        }
        HandleSendSuccess(queued, route, outcome.reference);
        ++sent_;
        if (settings_.delayAfterSendMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_.delayAfterSendMs));
        }
    } else {
        DebugLog(kSource, outcome.errorText);
        // failures includes this attempt: a message with retryCount 2 gets the delay for its third
        // failure.
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        const FailureOutcome failure = HandleSendFailure(
            queued, route, kModemErrorResult, outcome.errorText, context_.policy, failedAt);
        // Only a failure to be retried gets a due time remembered; a final one does not.
        if (failure == FailureOutcome::kRetry) {
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        }
        ++failed_;
        if (settings_.delayAfterErrorMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_.delayAfterErrorMs));
        }
        result = FileResult::kFailed;
    }
    ReleaseSmscLock(name, queueDir_, route.routeId, !outcome.ok, &lock);
    return result;
}

}  // namespace msgrelay::routing::modem_link
