#include "routing/dispatch_smpp_link.h"

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_rules.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/smpp_api.h"
#include "routing/smpp_link.h"
#include "routing/smpp_receiver.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

unsigned KeepAliveSeconds(const std::string& routeId) {
    const std::string value = RouteSetting(routeId, "KeepAlive");
    if (value.empty()) {
        return 58;
    }
    const long seconds = ParseNumberSetting(value);
    return seconds <= 0 ? 0u : static_cast<unsigned>(seconds > 86400 ? 86400 : seconds);
}

}  // namespace

bool RunSmppLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    const SmppLinkSettings atStart = ReadSmppLinkSettings(routeId);
    const ConnectionCounts counts =
        ParseConnectionCounts(atStart.transmitterCount, atStart.receiverCount);
    if (context.instance > counts.Instances()) {
        DebugLogF("ThreadProcessModem", "Stopping transmitter %s,%u", routeId.c_str(),
                  context.instance);
        return false;
    }
    const SmppApi& api = GetSmppApi();
    if (api.setReceiveCallback) {
        api.setReceiveCallback(&SmppReceiveMessageCallback);
    }
    unsigned bindId = PDULINK_BIND_TRANSMITTER;
    bool receiveOnly = false;
    bool receiverStarted = false;
    if (atStart.receiveSingleConnection) {
        bindId = PDULINK_BIND_TRANSCEIVER;
    } else {
        if (context.instance > counts.transmitters) {
            DebugLog("ThreadProcessModem", "Receive only connection");
            bindId = PDULINK_BIND_RECEIVER;
            receiveOnly = true;
        }
        if (context.instance <= counts.receivers) {
            StartSmppReceiverThread(routeId, context.instance);
            receiverStarted = true;
        }
    }
    if (ParseNumberSetting(atStart.windowSize) > 0) {
        // The windowed loop is not built yet; the synchronous loop sends one message at a time,
        // which keeps far inside any window the route allows.
        DebugLogF("ThreadProcessModem",
                  "WindowSize %s of %s: windowed submission unavailable, sending synchronously",
                  atStart.windowSize.c_str(), routeId.c_str());
    }

    SmppLinkSettings current = atStart;
    const auto settingsChanged = [&] { return ReadSmppLinkSettings(routeId) != current; };
    bool firstAttempt = true;
    while (!ShutdownRequested() && !context.restart) {
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        current = ReadSmppLinkSettings(routeId);
        SmppSession session;
        std::string failure;
        if (!session.Open(current, bindId, &failure)) {
            RecordConnectFailure(context, failure);
            continue;
        }
        RecordConnectSuccess(context, "SMPP connection OK");
        SmppLoopState state;
        state.context = &context;
        state.session = &session;
        state.settingsChanged = settingsChanged;
        state.receiveOnly = receiveOnly;
        state.lastActivity = platform::TickCount();
        state.keepAliveSeconds = KeepAliveSeconds(routeId);
        RunSmppPasses(state);
        DebugLogF("ThreadProcessModem", "SMPP session of %s ends%s", routeId.c_str(),
                  state.linkFailed ? " (link failed)" : "");
        session.Close();
    }
    if (Settings()->debug2) {
        DebugLog("ThreadProcessModem", "Checkpoint #1");
    }
    if (receiverStarted) {
        StopSmppReceiverThread(routeId, context.instance);
    }
    if (Settings()->debug2) {
        DebugLog("ThreadProcessModem", "Checkpoint #2");
        DebugLog("ThreadProcessModem", "Checkpoint #3");
    }
    return context.restart && !ShutdownRequested();
}

bool RunUnavailableLinkBlock(RouteThreadContext& context, const std::string& failureText) {
    const std::function<bool()> noSettings;
    do {
        RecordConnectFailure(context, failureText);
    } while (WaitForReconnect(context, noSettings));
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing
