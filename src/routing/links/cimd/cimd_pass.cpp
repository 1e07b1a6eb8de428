/*
 * Runs one pass over the outbound queue for a bound CIMD connection. Run loads the retry settings
 * and the CIMD reject list into the route context, then walks each queue directory's cached files
 * through the shared file selection, which calls SendSelected for each message the route takes.
 * SendSelected waits for a send slot, builds the recipient, sender and options, submits through
 * the library, and hands the result to the shared success or failure handling. A link result sets
 * linkFailed_; this stops the walk, and the caller can read it through LinkFailed.
 */
#include "routing/links/cimd/cimd_pass.h"

#include <ctime>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_rate.h"
#include "routing/dispatch_rules.h"
#include "routing/links/cimd/cimd_api.h"
#include "routing/links/cimd/setting_keys.h"
#include "routing/links/ucp/ucp_content.h"
#include "routing/smsc_lock.h"
#include "store/queue_cache.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing::cimd_link {
namespace {

// The source name carried by this pass's debug lines.
constexpr const char* kSource = "ThreadProcessModem";

// A pass ends early on gateway shutdown or when the route is flagged for restart.
bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

// Only these three results mark the connection as lost; any other nonzero result stays a failure
// of that one message.
bool IsLinkResult(int result) {
    return result == TELLINK_NO_CONNECTION || result == TELLINK_LINK_LOST ||
           result == TELLINK_NO_RESPONSE;
}

}  // namespace

RejectCodeList CimdRejectCodes(const std::string& routeId) {
    return RejectCodeList::Parse(RouteSetting(routeId, CimdLinkKey("CIMDRejectErrorCodes")),
                                 RejectListForm::kDecimal);
}

// settings_ is held by reference, so the settings object must outlive the pass.
CimdPass::CimdPass(RouteThreadContext& context, const CimdLinkSettings& settings, int socket)
    : context_(context), settings_(settings), socket_(socket), queueDir_(QueueDirectory()) {}

void CimdPass::Run() {
    // Read at the start of each pass rather than once per connection.
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
    context_.retryDue.Tidy(std::time(nullptr));
    // A CIMD result is the SMSC's error code: only the route's list (and the age and attempt
    // limits) make it final, never the meaning an SMPP status of the same number has.
    context_.policy.rejectCodes = CimdRejectCodes(context_.route.routeId);
    context_.policy.smppStatusRules = false;
    // EndPass is told whether the pass ended on a link failure.
    context_.skip.BeginPass();
    const FileSelection selection{context_, queueDir_, retrySettings_, FileSelectionStyle{}};
    const auto send = [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
        return SendSelected(name, queued, lock);
    };
    const auto process = [&](const QueuedName& name, bool successor) {
        return SelectFile(selection, name, successor, send);
    };
    // A link failure stops the walk between files just as shutdown or restart does; the files not
    // reached stay queued for a later pass.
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
            // The same stop predicate is passed in, so a failure partway through a chain of
            // successors also ends that chain.
            ProcessWithSuccessors(queueDir_, name, process, stopping);
        }
    }
    context_.skip.EndPass(linkFailed_);
}

// The route's SMSCSendLimit, then the gateway's MessageThrottleDelay; the SMSC's traffic is read
// while waiting. False on stop or a lost link.
bool CimdPass::WaitSendSlot() {
    const CimdApi& api = GetCimdApi();
    // A negative MessageThrottleDelay is treated as 0.
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    // Because of the short-circuit ||, TakeGatewaySendSlot runs only once the route's interval has
    // run out, so a gateway slot is not taken while the route must still wait; both checks are
    // repeated about every millisecond with fresh tick counts.
    while (context_.interval.RemainingMs(platform::TickCount()) != 0 ||
           !TakeGatewaySendSlot(delay, platform::TickCount())) {
        if (ShutdownRequested()) {
            return false;
        }
        // A zero-wait yield lets the library read pending SMSC traffic while the pass waits; only
        // TELLINK_LINK_LOST ends the wait, and other results are ignored here.
        if (api.yield(context_.route.routeId.c_str(), socket_, 0) == TELLINK_LINK_LOST) {
            linkFailed_ = true;
            return false;
        }
        platform::SleepMs(1);
    }
    return true;
}

FileResult CimdPass::SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    const CimdApi& api = GetCimdApi();
    const RouteIdentity& route = context_.route;
    const SmsMessage& m = queued.message;
    // Without a slot the message stays queued and unsent: its claim and SMSC lock are released,
    // and it counts as passed over.
    if (!WaitSendSlot()) {
        queued.claim.Release();
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        return FileResult::kPassed;
    }
    DebugLogF(kSource, "Processing %s...", queued.name.c_str());
    const std::string gatewayId = GatewayMessageId(queued.name);
    // With AllowAlphaRecip the recipient is kept as queued; otherwise it goes through
    // CleanRecipient. The prefix conversion applies in both cases.
    const std::string recipient = ApplyPrefixConversion(
        settings_.outRecipPrefixConvert,
        Settings()->allowAlphaRecip ? m.recipient : CleanRecipient(m.recipient));
    const std::string sender =
        ChooseSender(ApplyPrefixConversion(settings_.outSenderPrefixConvert, m.sender),
                     settings_.senderAddress, settings_.senderAddressOverride);
    // For example, gateway id "A1" with billing "X" gives "OurMsgId=A1;BillingInfo=X".
    std::string options = "OurMsgId=" + gatewayId;
    if (!m.billingInfo.empty()) {
        options += ";BillingInfo=" + m.billingInfo;
    }
    const ucp_link::UcpContent content = ucp_link::SubmitContent(m);
    // The library reads the options from the buffer it returns the SMSC's message id in.
    char messageId[TELLINK_MESSAGE_ID_SIZE] = "";
    // The buffer starts zeroed, so the copied options are terminated; options longer than sizeof
    // messageId - 1 chars are cut.
    options.copy(messageId, sizeof messageId - 1);
    const int result = api.submit(route.routeId.c_str(), socket_, sender.c_str(), messageId,
                                  recipient.c_str(), m.pid, content.dataCoding, m.udh.c_str(),
                                  content.message.c_str(), m.flags, content.binary ? 1 : 0);
    // The send is marked whatever the result, so a failed submission still counts against the
    // route's interval.
    context_.interval.MarkSent(platform::TickCount());
    FileResult outcome = FileResult::kSent;
    if (result == 0) {
        // The SMSC's status reports name the message by this id: recorded under the route, where
        // inbound processing looks a report's id up.
        if (messageId[0] != '\0') {
            SMSCMessageIdAdd(route.routeId.c_str(), messageId, gatewayId.c_str(),
                             m.submitUser.c_str(), m.sender.c_str(), m.recipient.c_str());
        }
        // messageId now holds whatever the library wrote back; it may be empty.
        HandleSendSuccess(queued, route, messageId);
        ++sent_;
    } else {
        if (IsLinkResult(result)) {
            linkFailed_ = true;
        }
        const std::string errorText = api.errorText(result);
        // Counts this attempt: a message with retryCount 2 is failing for the third time, so its
        // retry delay is the one for 3 failures.
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        const FailureOutcome failure =
            HandleSendFailure(queued, route, result, errorText, context_.policy, failedAt);
        if (failure == FailureOutcome::kRetry) {
            // The due time is failedAt plus the delay for this failure count; for example, a delay
            // of 300 s after a failure at t makes the message due at t + 300.
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        }
        outcome = FileResult::kFailed;
    }
    // The flag passed is true for any nonzero result.
    ReleaseSmscLock(name, queueDir_, route.routeId, result != 0, &lock);
    // What the SMSC sent meanwhile (status reports of earlier messages) is taken before the next
    // submission, so a backlog does not hold it up.
    if (!linkFailed_ && api.yield(route.routeId.c_str(), socket_, 0) == TELLINK_LINK_LOST) {
        linkFailed_ = true;
    }
    return outcome;
}

}  // namespace msgrelay::routing::cimd_link
