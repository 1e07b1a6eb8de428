// Sending one message over a bound SMPP session: the address and option rules, the rate
// limits, and the attempts while the SMSC throttles.
#include <cstdio>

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

constexpr int kMaxThrottledAttempts = 5;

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

bool WaitRateLimits(SmppLoopState& state) {
    SendInterval& interval = state.context->interval;
    if (!WaitYielding(state, [&] { return interval.RemainingMs(platform::TickCount()) == 0; })) {
        return false;
    }
    const uint32_t delay = static_cast<uint32_t>(
        Settings()->messageThrottleDelay > 0 ? Settings()->messageThrottleDelay : 0);
    return WaitYielding(state, [&] { return TakeGatewaySendSlot(delay, platform::TickCount()); });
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
    const RouteIdentity& route = state.context->route;
    const SmsMessage& m = content;
    DebugLogF("ThreadProcessModem", "Processing %s...", queued.name.c_str());
    const SubmitArguments args = PrepareSubmission(state, queued);
    const std::string& gatewayId = args.gatewayId;
    const std::string& recipient = args.recipient;
    const std::string& sender = args.sender;
    const std::string& options = args.options;

    const ThrottleSettings throttle = ReadThrottleSettings(route.routeId);
    const bool throttleForQFull = throttle.forQueueFull;
    const bool restartAfterThrottle = throttle.restartPass;
    const long throttleDelay = throttle.delaySeconds;

    int result = PDULINK_LINK_LOST;
    for (int attempt = 1; attempt <= kMaxThrottledAttempts; ++attempt) {
        if (!WaitRateLimits(state)) {
            return PDULINK_LINK_LOST;
        }
        // In: the receipted message id of a forwarded receipt. Out: the SMSC's id.
        char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
        args.receiptedMessageId.copy(messageId, sizeof messageId - 1);
        result = api.submit(state.session->Socket(), state.session->Tls(), state.session->Section(),
                            0, sender.c_str(), recipient.c_str(), m.pid, m.dcs, m.udh.c_str(),
                            m.data.c_str(), m.flags, m.binary ? 1 : 0, messageId, gatewayId.c_str(),
                            options.c_str());
        state.context->interval.MarkSent(platform::TickCount());
        if (result == 0) {
            state.lastActivity = platform::TickCount();
            *smscMessageId = messageId;
            return 0;
        }
        const bool throttled = result == kSmppStatusThrottled ||
                               (result == kSmppStatusMessageQueueFull && throttleForQFull);
        if (!throttled || attempt == kMaxThrottledAttempts) {
            break;
        }
        if (throttleDelay > 0) {
            const uint64_t until =
                platform::MonotonicMs() + static_cast<uint64_t>(throttleDelay) * 1000;
            if (!WaitYielding(state, [&] { return platform::MonotonicMs() >= until; })) {
                state.restartPass = restartAfterThrottle;
                break;
            }
        }
        LogRetryPending(queued, route, LinkErrorText(result));
    }
    if (restartAfterThrottle && (result == kSmppStatusThrottled ||
                                 (result == kSmppStatusMessageQueueFull && throttleForQFull))) {
        state.restartPass = true;
    }
    return result;
}

}  // namespace msgrelay::routing
