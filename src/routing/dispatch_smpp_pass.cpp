// The queue pass of the synchronous SMPP loop: walking the queue tree directory by directory,
// sending the files the shared file selection (dispatch_file_selection.h) chooses, and the link
// upkeep between them.
#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "inbound/process_inbound.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "routing/dispatch_file_selection.h"
#include "routing/dispatch_screen.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_window_loop.h"
#include "routing/joined_segments.h"
#include "routing/queued_name.h"
#include "routing/route_backup.h"
#include "routing/route_list.h"
#include "routing/segment_names.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "routing/smsc_lock.h"
#include "store/queue_cache.h"
#include "store/queue_create.h"
#include "store/queue_iterator.h"
#include "store/retry_schedule.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

constexpr std::string_view kRouteQueuePrefix = "RT_-_";
constexpr std::string_view kRouteQueueEnd = "_-_";

// The user a queue directory belongs to: without a leading route part and anything from "#".
std::string DirectoryUser(std::string_view dir) {
    if (dir == ".") {
        return {};
    }
    if (route_text::StartsWithNoCase(dir, kRouteQueuePrefix)) {
        const size_t end = dir.find(kRouteQueueEnd, kRouteQueuePrefix.size());
        if (end != std::string_view::npos) {
            dir.remove_prefix(end + kRouteQueueEnd.size());
        }
    }
    return std::string(dir.substr(0, dir.find('#')));
}

std::string FileSafe(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        if (c == ':' || c == '/' || c == '\\') {
            c = '-';
        }
    }
    return safe;
}

// A route queue directory of another route (with UseRouteQueues).
bool IsOtherRoutesQueue(std::string_view dir, const RouteIdentity& route) {
    if (!route_text::StartsWithNoCase(dir, kRouteQueuePrefix)) {
        return false;
    }
    const size_t end = dir.find(kRouteQueueEnd, kRouteQueuePrefix.size());
    if (end == std::string_view::npos) {
        return false;
    }
    const std::string_view owner =
        dir.substr(kRouteQueuePrefix.size(), end - kRouteQueuePrefix.size());
    for (const std::string* own :
         {&route.routeName, &route.routeId, &route.primaryId, &route.primaryName}) {
        if (!own->empty() && route_text::EqualNoCase(FileSafe(*own), owner)) {
            return false;
        }
    }
    return true;
}

bool KeepAliveDue(const SmppLoopState& state) {
    return state.keepAliveSeconds != 0 &&
           platform::TickCount() - state.lastActivity > state.keepAliveSeconds * 1000u;
}

// `afterFailure`: the link is tested because a submission failed (the windowed loop notes
// whether the test confirmed a connection error).
void EnquireLink(SmppLoopState& state, bool afterFailure = false) {
    if (state.linkDead) {
        return;  // given up for an answer owed too long: a probe would wait as long again
    }
    const SmppApi& api = GetSmppApi();
    const bool ok = api.enquireLink(state.session->Socket(), state.session->Tls(),
                                    state.session->Section(), 0) == 0;
    if (state.window != nullptr && (afterFailure || !ok)) {
        NoteConnectionError(!afterFailure ? "reported by SMPPEnquireLink"
                            : ok          ? "denied by SMPPEnquireLink"
                                          : "confirmed by SMPPEnquireLink");
    }
    if (ok) {
        state.linkFailed = false;
        state.lastActivity = platform::TickCount();
    } else {
        state.linkFailed = true;
    }
}

bool Stopping(const SmppLoopState& state) {
    return state.linkFailed || state.linkDead || ShutdownRequested() || state.context->restart ||
           state.restartPass;
}

// The route looks for changed settings and a recovered primary every this many messages.
constexpr unsigned kRestartCheckEvery = 256;

// How long an idle pass waits for the link, a new message or a shutdown.
constexpr unsigned kIdleWaitMs = 1000;

// Whether the idle waits of a session may be spent in RouteWake::WaitIdle on the link's socket
// rather than in the library. A receive-only link sends nothing, so no new message concerns it.
// A windowed route keeps the library's wait as it was. With any WindowSize the library may hand
// received messages to other threads (AsyncReceiveMessages), where this thread cannot count them
// (see EndOfPassWait).
bool MayWaitForNotices(const SmppLoopState& state) {
    return !state.receiveOnly && state.window == nullptr &&
           ParseNumberSetting(
               RouteSetting(state.context->route.routeId, RoutingKey("WindowSize"))) == 0;
}

class PassRunner {
public:
    explicit PassRunner(SmppLoopState& state)
        : state_(state),
          context_(*state.context),
          queueDir_(QueueDirectory()),
          joinSegments_(state.window == nullptr &&
                        JoinsLongMessages(state.context->route.routeId)),
          waitForNotices_(wake_.Usable() && MayWaitForNotices(state)) {
        ReloadRetrySettings();
    }

    void RunPass();

private:
    // The part of a directory's listing a pass left unwalked because the directory's user had
    // reached UserQueueThreshold: the next pass takes it up where this one stopped, rather than
    // listing the whole directory again to send the next few messages.
    struct ListingRest {
        std::vector<std::string> files;  // relative to the queue directory
        size_t next = 0;
    };

    void WalkDirectory(const std::string& dir);
    FileSelection Selection() const;
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);
    void RestartChecks();
    void ReloadRetrySettings();
    void Yield(int waitSeconds);
    void EndOfPassWait(bool idle);

    SmppLoopState& state_;
    RouteThreadContext& context_;
    const std::string queueDir_;
    const bool joinSegments_;  // long messages leave as one submission
    RouteWake wake_;
    const bool waitForNotices_;  // idle waits may end early on a new message
    std::string previousUser_;
    unsigned restartChecksDone_ = 0;  // blocks of kRestartCheckEvery sent that were checked
    std::unordered_map<std::string, ListingRest> rests_;  // by directory name
    RetrySettings retrySettings_;                         // reloaded with the other limits
    // A windowed route's share of the SMSC lock of the long message whose segments it is
    // submitting one after the other: the lock stays with each submission until its result.
    SmscLock chainLock_;
};

void PassRunner::RunPass() {
    if (state_.restartPass) {
        rests_.clear();  // a throttled SMSC asked for the pass to start over from the beginning
    }
    state_.sentInPass = 0;
    state_.restartPass = false;
    wake_.PassBegins();  // a message queued from here on ends this pass's idle wait
    context_.skip.BeginPass();
    SetRouteStatus(context_.route.routeId, "");
    std::shared_ptr<const GlobalSettings> settings = Settings();
    const std::vector<std::string> dirs = QueuePassDirectories();
    // A directory that is gone has nothing left to take up.
    for (auto it = rests_.begin(); it != rests_.end();) {
        it = std::find(dirs.begin(), dirs.end(), it->first) == dirs.end() ? rests_.erase(it)
                                                                          : std::next(it);
    }
    context_.retryDue.Tidy(std::time(nullptr));
    previousUser_.clear();
    state_.userSent = 0;
    restartChecksDone_ = 0;
    for (const std::string& dir : dirs) {
        if (Stopping(state_)) {
            break;
        }
        WalkDirectory(dir);
    }
    // End of pass: link upkeep, then the wait for the link (EndOfPassWait). A windowed route
    // first takes in the results handled since its last file.
    if (state_.window != nullptr && !Stopping(state_) && AfterWindowedFile(state_)) {
        EnquireLink(state_, true);
    }
    const SmppApi& api = GetSmppApi();
    if (state_.linkFailed || KeepAliveDue(state_)) {
        EnquireLink(state_);
    }
    if (api.checkLinkStatus(state_.session->Socket(), state_.session->Tls(),
                            state_.session->Section()) == 0) {
        state_.linkFailed = true;
    }
    if (!state_.linkFailed) {
        // With submissions outstanding the library is asked without waiting, so results keep
        // flowing.
        const bool idle = state_.sentInPass == 0 && !KeepAliveDue(state_) &&
                          (state_.window == nullptr || state_.window->Outstanding() == 0);
        if (settings->debug2) {
            DebugLog("ThreadProcessModem", "Before SMPPYield (sync)");
        }
        EndOfPassWait(idle);
        if (settings->debug2) {
            DebugLog("ThreadProcessModem", "After SMPPYield (sync)");
        }
        if (state_.window != nullptr) {
            state_.window->Collect();
        }
    }
    context_.skip.EndPass(state_.linkFailed);
    RestartChecks();
}

void PassRunner::Yield(int waitSeconds) {
    int linkError = 0;
    GetSmppApi().yield(state_.session->Socket(), state_.session->Tls(), state_.session->Section(),
                       0, waitSeconds, &linkError);
    if (linkError != 0) {
        state_.linkFailed = true;
        if (state_.window != nullptr) {
            NoteConnectionError("reported by SMPPYield 1");
        }
    }
}

// The library is given the link without waiting after a busy pass, and for a second after an
// idle one. On a plain socket that second is spent here instead, where a new message (or a
// shutdown) ends it: the library first handles what has arrived, then the socket and the wake
// are watched together, and what arrives on the link is handed to the library at once. Over TLS
// the wait stays in the library: received data may sit inside the TLS layer, where poll does
// not see it.
void PassRunner::EndOfPassWait(bool idle) {
    const int socket = state_.session->Socket();
    if (!idle || !waitForNotices_ || socket < 0 || state_.session->Tls() != nullptr) {
        Yield(idle ? 1 : 0);
        return;
    }
    const uint64_t received = inbound::InboundMessagesOnThisThread();
    Yield(0);
    if (state_.linkFailed) {
        return;
    }
    if (inbound::InboundMessagesOnThisThread() != received) {
        // A call without a wait hands over a few received messages at a time and may leave more
        // in the library's read buffer, where poll cannot see them: a link that is receiving
        // keeps the library's own wait.
        Yield(1);
        return;
    }
    const IdleWaitEnd end = wake_.WaitIdle(socket, kIdleWaitMs);
    if (Settings()->debug2) {
        DebugLogF("ThreadProcessModem", "Idle wait of %s ended: %s", context_.route.routeId.c_str(),
                  end == IdleWaitEnd::kWoken      ? "woken"
                  : end == IdleWaitEnd::kReadable ? "link readable"
                                                  : "time-out");
    }
    if (end == IdleWaitEnd::kReadable) {
        Yield(0);
    }
}

void PassRunner::RestartChecks() {
    CheckRestart(context_, state_.settingsChanged);
    context_.ReloadLimits();
    ReloadRetrySettings();
}

void PassRunner::ReloadRetrySettings() {
    retrySettings_ = LoadRetrySettings(context_.route.routeId);
    context_.retryDue.UseSettings(retrySettings_);
}

void PassRunner::WalkDirectory(const std::string& dir) {
    std::shared_ptr<const GlobalSettings> settings = Settings();
    const std::string user = DirectoryUser(dir);
    if (user != previousUser_) {
        state_.userSent = 0;
        restartChecksDone_ = 0;
        previousUser_ = user;
    }
    if (state_.receiveOnly) {
        return;
    }
    if (settings->useRouteQueues && IsOtherRoutesQueue(dir, context_.route)) {
        return;
    }
    // Names relative to the queue directory: the rest a pass left, else the queue cache's
    // listing or a fresh one.
    std::vector<std::string> files;
    size_t first = 0;
    if (const auto rest = rests_.find(dir); rest != rests_.end()) {
        files = std::move(rest->second.files);
        first = rest->second.next;
        rests_.erase(rest);
    } else {
        files = QueueCacheFiles(dir);
    }
    const long threshold = settings->userQueueThreshold > 0
                               ? settings->userQueueThreshold
                               : GlobalSettings::kDefaultUserQueueThreshold;
    const FileSelection selection = Selection();
    const auto send = [this](const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
        return SendSelected(name, queued, lock);
    };
    const auto process = [&](const QueuedName& name, bool successor) {
        return SelectFile(selection, name, successor, send);
    };
    const auto stopping = [this] { return Stopping(state_); };
    for (size_t i = first; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (Stopping(state_) || GiveUpOverdueLink(state_)) {
            break;
        }
        FileResult result = FileResult::kPassed;
        if (!PassOverByName(selection, file)) {
            // Taken apart once; every step below reads the same name.
            QueuedName name = QueuedName::Parse(file);
            result = ProcessWithSuccessors(queueDir_, name, process, stopping);
            chainLock_ = SmscLock();
        }
        bool failed = result == FileResult::kFailed;
        if (state_.window != nullptr && AfterWindowedFile(state_)) {
            failed = true;
        }
        if (failed) {
            EnquireLink(state_, true);
        } else if (KeepAliveDue(state_)) {
            EnquireLink(state_);
        }
        // Every 256 messages sent. Results of a window arrive several at a time, so a multiple
        // of 256 may be passed over rather than met.
        if (state_.userSent / kRestartCheckEvery > restartChecksDone_) {
            restartChecksDone_ = state_.userSent / kRestartCheckEvery;
            RestartChecks();
        }
        // Only an account's own directories share the threshold; the queue directory and its
        // overflow directories (no user in their name) are walked whole.
        if (!user.empty() && state_.userSent > static_cast<unsigned long>(threshold)) {
            if (i + 1 < files.size()) {
                rests_[dir] = ListingRest{std::move(files), i + 1};
            }
            break;
        }
    }
    if (dir != ".") {
        // A directory emptied a moment ago stays: its writer may be about to use it again.
        RemoveQueueDirectoryIfStale(queueDir_ + dir + "/", std::time(nullptr));
    }
    RestartChecks();
}

FileSelection PassRunner::Selection() const {
    FileSelectionStyle style;
    style.routeValidity = true;
    style.debugTrace = true;
    style.yieldOnSkip = true;
    return FileSelection{context_, queueDir_, retrySettings_, style, &chainLock_};
}

// This claimed file is due, eligible and locked for this route; now send it.
FileResult PassRunner::SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock) {
    const RouteIdentity& route = context_.route;
    SmsMessage& m = queued.message;
    if (state_.window != nullptr) {
        // A file the SMSC throttled a moment ago, its result handled while this pass listed it,
        // waits for its delay.
        FoldWindowResults(state_);
        if (context_.retryDue.Waiting(name.relative, std::time(nullptr))) {
            ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
            return FileResult::kPassed;
        }
        // The window owns the file and its lock from here; the result is handled when the
        // submission completes.
        chainLock_ = name.IsSegment() ? lock.Share() : SmscLock();
        return SubmitWindowed(state_, std::move(queued), std::move(lock)) ? FileResult::kSent
                                                                          : FileResult::kFailed;
    }
    // A route that joins long messages sends a segment only together with all the others.
    std::vector<QueuedMessage> others;
    const bool joined = joinSegments_ && name.IsSegment();
    if (joined && !ClaimOtherSegments(queueDir_, name, &others)) {
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        return FileResult::kPassed;
    }
    std::string smscMessageId;
    const int result =
        joined ? SubmitSmppMessage(state_, queued, JoinClaimedSegments(queued, name, others),
                                   &smscMessageId)
               : SubmitSmppMessage(state_, queued, queued.message, &smscMessageId);
    const ThrottleSettings throttle = ReadThrottleSettings(route.routeId);
    const auto attempts = state_.throttledAttempts.find(name.relative);
    const unsigned throttled = attempts == state_.throttledAttempts.end() ? 0 : attempts->second;
    if (throttle.IsThrottling(result) && throttled < kMaxThrottleResubmits) {
        // Set aside unchanged for SMPPThrottleErrorDelay, while the route goes on.
        LogRetryPending(queued, route, LinkErrorText(result));
        queued.claim.Release();
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        NoteThrottled(state_, name.relative, throttled + 1, throttle);
        return FileResult::kPassed;
    }
    if (attempts != state_.throttledAttempts.end()) {
        state_.throttledAttempts.erase(attempts);
    }
    FileResult outcome;
    if (result == 0) {
        HandleSendSuccess(queued, route, smscMessageId);
        for (QueuedMessage& other : others) {
            HandleSendSuccess(other, route, smscMessageId);
        }
        state_.sentInPass += 1 + static_cast<unsigned>(others.size());
        state_.userSent += 1 + static_cast<unsigned>(others.size());
        outcome = FileResult::kSent;
    } else {
        const std::string error = LinkErrorText(result);
        const uint32_t failures = m.retryCount + 1;
        const std::time_t failedAt = std::time(nullptr);
        const FailureOutcome failure =
            HandleSendFailure(queued, route, result, error, context_.policy, failedAt);
        if (failure == FailureOutcome::kRetry) {
            // The failure just recorded in the file sets its next due time.
            context_.retryDue.Remember(
                name.relative, failedAt + RetryDelaySeconds(retrySettings_, failures), failedAt);
        }
        if (failure == FailureOutcome::kGivenUp) {
            // The other segments go with it: left queued they would wait for ever for a
            // segment that is no longer there.
            for (QueuedMessage& other : others) {
                GiveUpQueued(other, route, error);
            }
        }
        outcome = FileResult::kFailed;
    }
    ReleaseSmscLock(name, queueDir_, route.routeId, result != 0, &lock);
    return outcome;
}

}  // namespace

void RunSmppPasses(SmppLoopState& state) {
    PassRunner runner(state);
    while (!state.linkFailed && !state.linkDead && !ShutdownRequested() &&
           !state.context->restart) {
        runner.RunPass();
    }
    if (state.window != nullptr) {
        DrainWindow(state);
    }
}

}  // namespace msgrelay::routing
