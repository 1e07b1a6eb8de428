/*
 * Runs a modem route's thread. The modem session is opened and initialised, then queue passes
 * alternate with storage polls, modem tests and a one-second listen for indications. This goes on
 * until shutdown, a restart or a failed test. After a failure the session is reopened once the
 * reconnect wait allows it. The settings read at the start serve as the reference that the
 * reconnect wait and restart check compare fresh reads against.
 */
#include "routing/links/modem/modem_link.h"

#include <ctime>
#include <string>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "platform/clock.h"
#include "routing/dispatch_smpp_link.h"
#include "routing/links/modem/modem_link_settings.h"
#include "routing/links/modem/modem_pass.h"
#include "routing/links/modem/modem_session.h"
#include "routing/route_list.h"

namespace msgrelay::routing::modem_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
// The modem is tested when this long has passed since the last test.
constexpr std::time_t kTestIntervalSeconds = 180;
// Consecutive failed messages after which the modem itself is suspected.
constexpr unsigned kErrorsBeforeTest = 5;

// A restart request ends both loops just as shutdown does.
bool Stopping(const RouteThreadContext& context) {
    return ShutdownRequested() || context.restart;
}

void RunSession(RouteThreadContext& context, const ModemLinkSettings& settings,
                ModemSession& session, const std::function<bool()>& settingsChanged) {
    // The first test is due 180 s after the session starts, or earlier once errors pile up.
    std::time_t lastPoll = 0;
    std::time_t lastTest = std::time(nullptr);
    unsigned errors = 0;
    bool announced = true;  // a stored message to read now
    while (!Stopping(context)) {
        const std::time_t now = std::time(nullptr);
        // Storage is polled when the modem announced a message or the poll interval has passed. A
        // failed poll counts as one modem error.
        if (settings.receiveSms &&
            (announced ||
             now - lastPoll >= static_cast<std::time_t>(settings.receivePollSeconds))) {
            lastPoll = now;
            announced = false;
            if (!session.PollStorage()) {
                ++errors;
            }
        }
        ModemPass pass(context, settings, session);
        pass.Run();
        // A pass with at least one send and no failure clears the count. Otherwise failures add up
        // across passes: 3 and then 3 give 6, which exceeds 5 and triggers a test.
        errors = pass.Failed() == 0 && pass.Sent() > 0 ? 0 : errors + pass.Failed();
        if (errors > kErrorsBeforeTest || std::time(nullptr) - lastTest >= kTestIntervalSeconds) {
            lastTest = std::time(nullptr);
            // A modem that no longer answers ends the session, and the caller records the failure
            // and reopens it.
            if (!session.StillAnswers()) {
                DebugLog(kSource, "Modem Test Failed");
                return;
            }
            errors = 0;
        }
        // Only after a pass that sent nothing does the thread listen for a second. An indication
        // heard then makes the next loop poll storage at once.
        if (pass.Sent() == 0 && session.Idle(1)) {
            announced = true;
        }
        CheckRestart(context, settingsChanged);
        context.ReloadLimits();
    }
}

}  // namespace

std::string TapiUnavailableText(std::string_view routeId) {
    return "Modem Failure -- TAPI modem \"" + std::string(StripModemPrefix(routeId)) +
           "\" is not available on this system";
}

bool RunModemLinkBlock(RouteThreadContext& context) {
    const std::string& routeId = context.route.routeId;
    if (AccessOf(routeId) == ModemAccess::kTapi) {
        return RunUnavailableLinkBlock(context, TapiUnavailableText(routeId));
    }
    ModemLinkSettings current = ReadModemLinkSettings(routeId);
    // Captures current by reference: each call rereads the route's settings and compares every
    // field with those the session was opened with.
    const auto settingsChanged = [&] { return ReadModemLinkSettings(routeId) != current; };
    bool firstAttempt = true;
    while (!Stopping(context)) {
        // Every attempt after the first waits on the reconnect schedule, and a false return ends
        // the block.
        if (!firstAttempt && !WaitForReconnect(context, settingsChanged)) {
            break;
        }
        firstAttempt = false;
        DebugLogF(kSource, "Re-initializing modem:  %s ...", routeId.c_str());
        ModemSession session(routeId, current);
        std::string failure;
        if (!session.Open(&failure)) {
            RecordConnectFailure(context, failure);
            continue;
        }
        RecordConnectSuccess(context, "Modem initialization complete");
        RunSession(context, current, session, settingsChanged);
        // A session that returned without a stop request ended on a failed modem test.
        if (!Stopping(context)) {
            RecordConnectFailure(context, "Modem Failure -- Modem Test Failed");
        }
    }
    // ModemPass turns SMPP status rules off for its passes, so they are set back on as the thread
    // leaves the modem block.
    context.policy.smppStatusRules = true;
    // True only for a restart request that is not part of a shutdown.
    return context.restart && !ShutdownRequested();
}

}  // namespace msgrelay::routing::modem_link
