/*
 * Runs one route instance's SMPP link. RunSmppLinkBlock reads the link settings once to fix this
 * instance's role: transceiver, transmitter with its own receiver thread, receive-only, or not
 * needed. It then starts the receive-queue threads and the submit window. Next it loops: open a
 * session, run passes through RunSmppPasses with a fresh SmppLoopState, then close. After the loop
 * it stops the threads it started. The settingsChanged check is shared with each pass loop and
 * compares against the settings of the latest session. RunUnavailableLinkBlock only records
 * failures on the reconnect schedule.
 */
#include "routing/dispatch_smpp_link.h"

#include <memory>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/dispatch_pacing.h"
#include "routing/dispatch_rules.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_window.h"
#include "routing/joined_segments.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "routing/smpp_link.h"
#include "routing/smpp_receiver.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

// An unset value gives 58 seconds. Zero or a negative value gives 0, which KeepAliveDue treats as
// off. Values above a day are cut to 86400.
unsigned KeepAliveSeconds(const std::string& routeId) {
    const std::string value = RouteSetting(routeId, RoutingKey("KeepAlive"));
    if (value.empty()) {
        return 58;
    }
    const long seconds = ParseNumberSetting(value);
    return seconds <= 0 ? 0u : static_cast<unsigned>(seconds > 86400 ? 86400 : seconds);
}

// AsyncCallbackThreads: helper threads per route, at least one.
unsigned AsyncCallbackThreads() {
    const long count = ParseNumberSetting(GatewaySetting(RoutingKey("AsyncCallbackThreads")));
    // The result lies between 1 and 16: unset or "0" gives 1, "40" gives 16.
    return count > 1 ? static_cast<unsigned>(count > 16 ? 16 : count) : 1u;
}

// The windowed loop of a sending instance, or null for one-at-a-time sending: WindowSize set,
// the library exports the windowed submit, and long messages are not joined into one
// submission (WDPAdaptation without UseTLV).
std::unique_ptr<SubmitWindow> MakeSubmitWindow(const RouteThreadContext& context,
                                               const std::string& windowSize) {
    const std::string& routeId = context.route.routeId;
    long size = ParseNumberSetting(windowSize);
    if (size <= 0) {
        return nullptr;
    }
    const bool joined = JoinsLongMessages(routeId);
    if (GetSmppApi().submitAsync == nullptr || joined) {
        DebugLogF("ThreadProcessModem", "WindowSize %s of %s: sending one message at a time (%s)",
                  windowSize.c_str(), routeId.c_str(),
                  joined ? "long messages are joined" : "no windowed submit in the library");
        return nullptr;
    }
    if (size > kMaxWindowSize) {
        DebugLogF("ThreadProcessModem", "WindowSize %ld of %s is limited to %ld", size,
                  routeId.c_str(), kMaxWindowSize);
        size = kMaxWindowSize;
    }
    auto window =
        std::make_unique<SubmitWindow>(context.route, static_cast<unsigned>(size),
                                       IsTrueSetting(RouteSetting(routeId, RoutingKey("ThrottleForQFull"))));
    window->SetPolicy(context.policy);
    // The window is returned even when no helper thread starts; that case is only logged.
    if (Settings()->smppSubmitAsyncHelperThread && !window->StartHelpers(AsyncCallbackThreads())) {
        DebugLogF("ThreadProcessModem", "No ThreadSmppSubmitAsyncHelper came up for %s",
                  routeId.c_str());
    }
    return window;
}

}  // namespace

bool RunSmppLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    const SmppLinkSettings atStart = ReadSmppLinkSettings(routeId);
    const ConnectionCounts counts =
        ParseConnectionCounts(atStart.transmitterCount, atStart.receiverCount);
    // Instances are numbered up to the larger count. With 2 transmitters and 3 receivers,
    // instances 1 to 3 run and a fourth returns false, which means no restart.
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
    // A single transceiver connection both sends and receives, so no receiver thread starts and no
    // instance is receive-only.
    if (atStart.receiveSingleConnection) {
        bindId = PDULINK_BIND_TRANSCEIVER;
    } else {
        if (context.instance > counts.transmitters) {
            DebugLog("ThreadProcessModem", "Receive only connection");
            bindId = PDULINK_BIND_RECEIVER;
            receiveOnly = true;
        }
        // A receive-only instance is itself one of the route's receivers; only sending
        // instances add a receiver connection, so the route holds ReceiverCount of them.
        if (!receiveOnly && context.instance <= counts.receivers) {
            // With 2 transmitters and 3 receivers, instances 1 and 2 each start a receiver thread
            // and instance 3 binds as a receiver, giving three receiving connections.
            StartSmppReceiverThread(routeId, context.instance);
            receiverStarted = true;
        }
    }
    // Inbound messages queued by the library on this route's links (AsyncReceiveMessages) are
    // handled by the receive-queue threads whenever the route has a window.
    const bool receiveQueue = ParseNumberSetting(atStart.windowSize) > 0;
    if (receiveQueue) {
        StartSmppReceiveQueueThreads(routeId, AsyncCallbackThreads());
    }
    std::unique_ptr<SubmitWindow> window;
    // A receive-only instance sends nothing, so it gets no window.
    if (!receiveOnly) {
        window = MakeSubmitWindow(context, atStart.windowSize);
    }

    SmppLinkSettings current = atStart;
    // The lambda captures `current` by reference, so it compares against the settings read for the
    // latest session rather than those read at start.
    const auto settingsChanged = [&] { return ReadSmppLinkSettings(routeId) != current; };
    bool firstAttempt = true;
    while (!ShutdownRequested() && !context.restart) {
        // The first connection is tried at once; every later one waits first, and a false return
        // ends the loop.
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        // Settings are re-read for each connection, so changes take effect on reconnect.
        current = ReadSmppLinkSettings(routeId);
        SmppSession session;
        std::string failure;
        if (!session.Open(current, bindId, &failure)) {
            RecordConnectFailure(context, failure);
            // Skips the pass loop; the next iteration waits in WaitForReconnect.
            continue;
        }
        RecordConnectSuccess(context, "SMPP connection OK");
        SmppLoopState state;
        state.context = &context;
        state.session = &session;
        state.window = window.get();
        state.settingsChanged = settingsChanged;
        state.receiveOnly = receiveOnly;
        // Keep-alive timing starts at the bind, so a fresh session is not probed at once.
        state.lastActivity = platform::TickCount();
        state.keepAliveSeconds = KeepAliveSeconds(routeId);
        state.commandTimeoutMs = CommandTimeoutMs(routeId);
        RunSmppPasses(state);
        DebugLogF("ThreadProcessModem", "SMPP session of %s ends%s", routeId.c_str(),
                  state.linkDead     ? " (given up)"
                  : state.linkFailed ? " (link failed)"
                                     : "");
        // An SMSC given up for not answering is not asked to unbind: it would not answer that
        // either.
        session.Close(/*unbind=*/!state.linkDead);
    }
    if (Settings()->debug2) {
        DebugLog("ThreadProcessModem", "Checkpoint #1");
    }
    // Teardown runs only after the last session is closed: first the receiver thread, then the
    // receive-queue threads, then the window's helpers.
    if (receiverStarted) {
        StopSmppReceiverThread(routeId, context.instance);
    }
    if (Settings()->debug2) {
        DebugLog("ThreadProcessModem", "Checkpoint #2");
    }
    if (receiveQueue) {
        StopSmppReceiveQueueThreads(routeId);
    }
    if (window) {
        window->StopHelpers();
    }
    if (Settings()->debug2) {
        DebugLog("ThreadProcessModem", "Checkpoint #3");
    }
    // A restart is reported only when no shutdown is pending, so a stopping gateway does not bind
    // again.
    return context.restart && !ShutdownRequested();
}

bool RunUnavailableLinkBlock(RouteThreadContext& context, const std::string& failureText) {
    // An empty function stands where RunSmppLinkBlock passes its settings comparison.
    const std::function<bool()> noSettings;
    // The do-while records the first failure before any wait, so the route shows as down at once.
    do {
        RecordConnectFailure(context, failureText);
    } while (WaitForReconnect(context, noSettings));
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing
