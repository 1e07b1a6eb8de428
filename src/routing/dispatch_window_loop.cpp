#include "routing/dispatch_window_loop.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// Takes in what the helpers handled: successes into the pass counts, answers into the watch on
// the SMSC, throttled files into the route's memory of when each may go again.
void FoldResults(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    const unsigned sent = window.TakeSent();
    if (sent != 0) {
        state.sentInPass += sent;
        state.userSent += sent;
        state.lastActivity = platform::TickCount();
    }
    if (window.TakeAnswers() != 0) {
        state.submissions.Answered(platform::MonotonicMs(), window.Outstanding() != 0);
    }
    const bool throttleNotice = window.TakeThrottleNotice();
    std::vector<SubmitWindow::ThrottledFile> throttled = window.TakeThrottled();
    if (!throttleNotice && throttled.empty()) {
        return;
    }
    const ThrottleSettings throttle = ReadThrottleSettings(state.context->route.routeId);
    for (const SubmitWindow::ThrottledFile& file : throttled) {
        NoteThrottled(state, file.name, file.attempts, throttle);
    }
    // A file throttled past its resubmissions (or finally refused) pauses the route as well.
    NoteThrottling(state, throttle);
}

// Waits while a throttling pause lasts, still collecting results; false on link failure or
// stop.
bool WaitOutThrottlePause(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    while (platform::MonotonicMs() < state.throttlePauseEnd) {
        if (ShutdownRequested() || !YieldAndCheck(state, 0, "reported by SMPPYield 3")) {
            return false;
        }
        window.Collect();
        window.WaitForNews(1);
        FoldResults(state);
        if (GiveUpOverdueLink(state)) {
            return false;
        }
    }
    return true;
}

// Waits while WindowSize submissions are outstanding; false on link failure or stop, or once
// the SMSC has owed an answer for CommandTimeout.
bool WaitForRoom(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    const uint64_t start = platform::MonotonicMs();
    bool waited = false;
    while (window.Outstanding() >= window.Size()) {
        waited = true;
        if (ShutdownRequested() || !YieldAndCheck(state, 0, "reported by SMPPYield 2")) {
            return false;
        }
        FoldResults(state);
        if (GiveUpOverdueLink(state)) {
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
    FoldResults(state);
    if (!WaitOutThrottlePause(state) || !WaitForRoom(state) || GiveUpOverdueLink(state) ||
        !WaitRateLimits(state)) {
        // The link went down or the gateway stops before the submission: a lost link.
        window.HandleResult(std::move(entry), PDULINK_LINK_LOST);
        return false;
    }
    const SubmitArguments args = PrepareSubmission(state, entry->queued);
    const SmsMessage& m = entry->queued.message;
    // The record expires when the route gives the link up anyway (GiveUpOverdueLink), not
    // earlier, when a link test after its failure would wait a second CommandTimeout.
    entry->PrepareRecord(state.session->Section(), args.gatewayId, args.recipient, args.sender,
                         static_cast<unsigned>(state.commandTimeoutMs / 1000));
    const int result = api.submitAsync(
        state.session->Socket(), state.session->Tls(), state.session->Section(), 0,
        args.sender.c_str(), args.recipient.c_str(), m.pid, m.dcs, m.udh.c_str(), m.data.c_str(),
        m.flags, m.binary ? 1 : 0, args.receiptedMessageId.c_str(), "", args.options.c_str(),
        &entry->pending);
    state.context->interval.MarkSent(platform::TickCount());
    if (result == 0) {
        state.lastActivity = platform::TickCount();
        state.submissions.Submitted(platform::MonotonicMs());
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

}  // namespace

void NoteConnectionError(std::string_view how) {
    if (AsyncDebug()) {
        DebugLogF("ThreadProcessModem", "Info -- SMPP Connection Error %.*s",
                  static_cast<int>(how.size()), how.data());
    }
}

void FoldWindowResults(SmppLoopState& state) {
    FoldResults(state);
}

bool SubmitWindowed(SmppLoopState& state, QueuedMessage queued, SmscLock lock) {
    auto entry = std::make_unique<WindowEntry>();
    if (const auto it = state.throttledAttempts.find(queued.name);
        it != state.throttledAttempts.end()) {
        entry->throttleResubmits = it->second;
        state.throttledAttempts.erase(it);  // the result says again whether it is set aside
    }
    entry->queued = std::move(queued);
    entry->lock = std::move(lock);
    return SubmitEntry(state, std::move(entry));
}

bool AfterWindowedFile(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    window.SetPolicy(state.context->policy);
    FoldResults(state);
    return window.TakeFailure();
}

void DrainWindow(SmppLoopState& state) {
    SubmitWindow& window = *state.window;
    if (state.linkFailed) {
        window.AbandonAll();
    }
    YieldAndCheck(state, 1, "reported by SMPPYield 3");
    window.ProcessCompleted(std::max<size_t>(window.Size(), kDrainFirstBatch));
    // Settled also waits for results a helper is still handling.
    for (;;) {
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
    state.submissions.Clear();
}

}  // namespace msgrelay::routing
