// Sending one message over a bound SMPP session: the address and option rules, the rate
// limits, and the attempts while the SMSC throttles.
#include <cstdio>
#include <ctime>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_rules.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "store/retry_decision.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

// Lets the library read what arrived; false when the link went down.
bool YieldOnce(SmppLoopState& state) {
    const SmppApi& api = GetSmppApi();
    int linkError = 0;
    api.yield(state.session->Socket(), state.session->Tls(), state.session->Section(), 0, 0,
              &linkError);
    if (linkError != 0 || api.checkLinkStatus(state.session->Socket(), state.session->Tls(),
                                              state.session->Section()) == 0) {
        state.linkFailed = true;
    }
    return !state.linkFailed;
}

// Waits, yielding to the library, until `ready` holds; false on link failure or stop.
bool WaitYielding(SmppLoopState& state, const std::function<bool()>& ready) {
    while (!ready()) {
        if (ShutdownRequested() || !YieldOnce(state)) {
            return false;
        }
        platform::SleepMs(1);
    }
    return true;
}

}  // namespace

bool ThrottleSettings::IsThrottling(int result) const {
    return result == kSmppStatusThrottled ||
           (result == kSmppStatusMessageQueueFull && forQueueFull);
}

void NoteThrottling(SmppLoopState& state, const ThrottleSettings& throttle) {
    const uint64_t delayMs =
        throttle.delaySeconds > 0 ? static_cast<uint64_t>(throttle.delaySeconds) * 1000 : 0;
    const uint64_t pauseEnd = state.throttle.Throttled(platform::MonotonicMs(), delayMs);
    if (pauseEnd > state.throttlePauseEnd) {
        state.throttlePauseEnd = pauseEnd;
    }
    if (throttle.restartPass) {
        state.restartPass = true;
    }
}

void NoteThrottled(SmppLoopState& state, const std::string& name, unsigned attempts,
                   const ThrottleSettings& throttle) {
    state.throttledAttempts[name] = attempts;
    const std::time_t now = std::time(nullptr);
    // Whole seconds: the file is looked at again once the delay has passed, not before.
    state.context->retryDue.Remember(
        name, now + (throttle.delaySeconds > 0 ? throttle.delaySeconds : 0), now);
    NoteThrottling(state, throttle);
}

bool WaitRateLimits(SmppLoopState& state) {
    if (!WaitYielding(state, [&] { return platform::MonotonicMs() >= state.throttlePauseEnd; })) {
        return false;
    }
    SendInterval& interval = state.context->interval;
    if (!WaitYielding(state, [&] { return interval.RemainingMs(platform::TickCount()) == 0; })) {
        return false;
    }
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    return WaitYielding(state, [&] { return TakeGatewaySendSlot(delay, platform::TickCount()); });
}

bool GiveUpOverdueLink(SmppLoopState& state) {
    if (state.linkFailed) {
        return true;
    }
    if (!state.submissions.Overdue(platform::MonotonicMs(), state.commandTimeoutMs)) {
        return false;
    }
    DebugLogF("ThreadProcessModem",
              "No answer from %s to a submission for CommandTimeout (%llu s): link given up",
              state.context->route.routeId.c_str(),
              static_cast<unsigned long long>(state.commandTimeoutMs / 1000));
    state.linkFailed = true;
    state.linkDead = true;
    return true;
}
SubmitArguments PrepareSubmission(const SmppLoopState& state, const QueuedMessage& queued) {
    const std::string& id = state.context->route.routeId;
    const SmsMessage& m = queued.message;
    SubmitArguments args;
    args.gatewayId = GatewayMessageId(queued.name);
    std::string recipient = Settings()->allowAlphaRecip ? m.recipient : CleanRecipient(m.recipient);
    args.recipient = ApplyPrefixConversion(RouteSetting(id, RoutingKey("OutRecipPrefixConvert")), recipient);
    const std::string convertedSender =
        ApplyPrefixConversion(RouteSetting(id, RoutingKey("OutSenderPrefixConvert")), m.sender);
    const std::string overrideValue = RouteSetting(id, RoutingKey("SenderAddressOverride"));
    args.sender = ChooseSender(convertedSender, RouteSetting(id, RoutingKey("SenderAddress")),
                               overrideValue.empty() || IsTrueSetting(overrideValue));
    args.options = BuildSubmitOptions(m, m.validity);
    // The SMSC passes a receipt on to whoever sent the message it reports on, which it finds
    // by this id (receipted_message_id); longer ones are not SMPP message ids.
    if ((m.flags & kSmsIsReceipt) != 0) {
        args.receiptedMessageId = m.receiptMessageId.substr(0, PDULINK_MESSAGE_ID_SIZE - 1);
    }
    return args;
}

ThrottleSettings ReadThrottleSettings(const std::string& routeId) {
    ThrottleSettings throttle;
    throttle.forQueueFull = IsTrueSetting(RouteSetting(routeId, RoutingKey("ThrottleForQFull")));
    throttle.restartPass = IsTrueSetting(RouteSetting(routeId, RoutingKey("RestartQAfterThrottleError")));
    const std::string delayValue = RouteSetting(routeId, RoutingKey("SMPPThrottleErrorDelay"));
    throttle.delaySeconds = delayValue.empty() ? 5 : ParseNumberSetting(delayValue);
    return throttle;
}

int SubmitSmppMessage(SmppLoopState& state, QueuedMessage& queued, const SmsMessage& content,
                      std::string* smscMessageId) {
    const SmppApi& api = GetSmppApi();
    const SmsMessage& m = content;
    DebugLogF("ThreadProcessModem", "Processing %s...", queued.name.c_str());
    const SubmitArguments args = PrepareSubmission(state, queued);
    if (GiveUpOverdueLink(state) || !WaitRateLimits(state)) {
        return PDULINK_LINK_LOST;
    }
    // In: the receipted message id of a forwarded receipt. Out: the SMSC's id.
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    args.receiptedMessageId.copy(messageId, sizeof messageId - 1);
    state.submissions.Submitted(platform::MonotonicMs());
    const int result = api.submit(
        state.session->Socket(), state.session->Tls(), state.session->Section(), 0,
        args.sender.c_str(), args.recipient.c_str(), m.pid, m.dcs, m.udh.c_str(), m.data.c_str(),
        m.flags, m.binary ? 1 : 0, messageId, args.gatewayId.c_str(), args.options.c_str());
    state.context->interval.MarkSent(platform::TickCount());
    if (result >= 0) {
        // Any command_status is an answer; the library's own results (-1 to -3) are none.
        state.submissions.Answered(platform::MonotonicMs(), false);
    }
    if (result == 0) {
        state.lastActivity = platform::TickCount();
        *smscMessageId = messageId;
        return 0;
    }
    // A submission that waited out its whole time-out: the link is not probed for another.
    GiveUpOverdueLink(state);
    return result;
}

}  // namespace msgrelay::routing
