#include "routing/dispatch_window_loop.h"

#include <algorithm>
#include <cstdio>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/smpp_api.h"
#include "store/activity_log.h"

namespace msgrelay::routing {
namespace {

constexpr size_t kDrainFirstBatch = 10000;
constexpr unsigned kDrainStepMs = 100;

bool AsyncDebug() {
    const std::shared_ptr<const GlobalSettings> settings = Settings();
    return settings->debug || settings->debugAsyncSmpp;
}

// One yield to the library and a look at the link; false (link failed) when it is down.
bool YieldAndCheck(SmppLoopState& state, int waitSeconds, std::string_view lostNote) {
    const SmppApi& api = GetSmppApi();
    int linkError = 0;
    api.yield(state.session->Socket(), state.session->Tls(), state.session->Section(), 0,
              waitSeconds, &linkError);
    if (linkError != 0 || api.checkLinkStatus(state.session->Socket(), state.session->Tls(),
                                              state.session->Section()) == 0) {
        if (!state.linkFailed) {
            NoteConnectionError(lostNote);
        }
        state.linkFailed = true;
    }
    return !state.linkFailed;
}

void FoldResults(SmppLoopState& state) {
    const unsigned sent = state.window->TakeSent();
    if (sent != 0) {
        state.sentInPass += sent;
        state.userSent += sent;
        state.lastActivity = platform::TickCount();
    }
}

// After a throttling result: pause SMPPThrottleErrorDelay seconds before the next submission,
// still collecting results.
bool ThrottlePause(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    if (!window.TakeThrottleNotice()) {
        return true;
    }
    const ThrottleSettings throttle = ReadThrottleSettings(state.context->route.routeId);
    if (throttle.restartPass) {
        state.restartPass = true;
    }
    if (throttle.delaySeconds <= 0) {
        return true;
    }
    const uint64_t until =
        platform::MonotonicMs() + static_cast<uint64_t>(throttle.delaySeconds) * 1000;
    while (platform::MonotonicMs() < until) {
        if (ShutdownRequested() || !YieldAndCheck(state, 0, "reported by SMPPYield 3")) {
            return false;
        }
        window.Collect();
        window.WaitForNews(1);
    }
    return true;
}

// Waits while WindowSize submissions are outstanding; false on link failure or stop.
bool WaitForRoom(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    const uint64_t start = platform::MonotonicMs();
    bool waited = false;
    while (window.Outstanding() >= window.Size()) {
        waited = true;
        if (ShutdownRequested() || !YieldAndCheck(state, 0, "reported by SMPPYield 2")) {
            return false;
        }
        window.Collect();
        window.WaitForNews(1);
    }
    if (waited && AsyncDebug()) {
        char text[128];
        std::snprintf(text, sizeof text, "Info -- %u ms wait time for SMPP window size %u",
                      static_cast<unsigned>(platform::MonotonicMs() - start), window.Size());
        LogRouteEvent(state.context->route.routeId, text);
        DebugLog("ThreadProcessModem", text);
    }
    return true;
}

bool SubmitEntry(SmppLoopState& state, std::unique_ptr<WindowEntry> entry) {
    SubmitWindow& window = *state.window;
    const SmppApi& api = GetSmppApi();
    DebugLogF("ThreadProcessModem", "Processing %s...", entry->queued.name.c_str());
    if (!ThrottlePause(state) || !WaitForRoom(state) || !WaitRateLimits(state)) {
        // The link went down or the gateway stops before the submission: a lost link.
        window.HandleResult(std::move(entry), PDULINK_LINK_LOST);
        return false;
    }
    const SubmitArguments args = PrepareSubmission(state, entry->queued);
    const SmsMessage& m = entry->queued.message;
    entry->PrepareRecord(state.session->Section(), args.gatewayId, args.recipient, args.sender);
    const int result = api.submitAsync(
        state.session->Socket(), state.session->Tls(), state.session->Section(), 0,
        args.sender.c_str(), args.recipient.c_str(), m.pid, m.dcs, m.udh.c_str(), m.data.c_str(),
        m.flags, m.binary ? 1 : 0, args.receiptedMessageId.c_str(), "", args.options.c_str(),
        &entry->pending);
    state.context->interval.MarkSent(platform::TickCount());
    if (result == 0) {
        state.lastActivity = platform::TickCount();
        window.Add(std::move(entry));
        window.CollectBatch();  // the call read what was waiting on the link first
        return true;
    }
    // Never linked into the library's window: the result is known now.
    window.HandleResult(std::move(entry), result);
    if (api.checkLinkStatus(state.session->Socket(), state.session->Tls(),
                            state.session->Section()) == 0) {
        NoteConnectionError("reported by SMPPCheckLinkStatus");
        state.linkFailed = true;
    }
    return false;
}

bool Stopping(const SmppLoopState& state) {
    return state.linkFailed || ShutdownRequested() || state.context->restart || state.restartPass;
}

}  // namespace

void NoteConnectionError(std::string_view how) {
    if (AsyncDebug()) {
        DebugLogF("ThreadProcessModem", "Info -- SMPP Connection Error %.*s",
                  static_cast<int>(how.size()), how.data());
    }
}

bool SubmitWindowed(SmppLoopState& state, QueuedMessage queued, SmscLock lock) {
    auto entry = std::make_unique<WindowEntry>();
    entry->queued = std::move(queued);
    entry->lock = std::move(lock);
    return SubmitEntry(state, std::move(entry));
}

bool AfterWindowedFile(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    window.SetPolicy(state.context->policy);
    FoldResults(state);
    // Throttled files go again before the listing continues, past the route cache, the skip
    // list and the segment order: they were chosen already and are still claimed.
    while (!Stopping(state)) {
        std::unique_ptr<WindowEntry> entry = window.TakeThrottled();
        if (!entry) {
            break;
        }
        DebugLogF("CheckThrottleResubmitQ", "%s", entry->queued.name.c_str());
        if (Settings()->debug2) {
            DebugLogF("isThrottleResubmit", "%s", entry->queued.name.c_str());
        }
        SubmitEntry(state, std::move(entry));
        FoldResults(state);
    }
    return window.TakeFailure();
}

void DrainWindow(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    if (state.linkFailed) {
        window.AbandonAll();
    }
    YieldAndCheck(state, 1, "reported by SMPPYield 3");
    window.ProcessCompleted(std::max<size_t>(window.Size(), kDrainFirstBatch));
    // Settled also waits for results a helper is still handling, and lets go the throttled
    // files they hand back meanwhile.
    for (;;) {
        window.ReleaseThrottled();
        if (window.Settled()) {
            break;
        }
        if (state.linkFailed) {
            window.AbandonAll();
        }
        YieldAndCheck(state, 0, "reported by SMPPYield 3");
        if (window.ProcessCompleted(static_cast<size_t>(-1)) == 0) {
            platform::SleepMs(kDrainStepMs);
        }
    }
    FoldResults(state);
    window.TakeFailure();
    window.TakeThrottleNotice();
}

}  // namespace msgrelay::routing
