// The queue pass of the synchronous SMPP loop: walking the queue tree directory by directory,
// choosing the files this route sends, and the link upkeep between them.
#include <sched.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "inbound/process_inbound.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "routing/dispatch_screen.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_window_loop.h"
#include "routing/joined_segments.h"
#include "routing/queued_name.h"
#include "routing/route_backup.h"
#include "routing/route_cache.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"
#include "routing/route_selection.h"
#include "routing/segment_names.h"
#include "routing/segment_order.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "routing/smsc_lock.h"
#include "store/queue_cache.h"
#include "store/queue_create.h"
#include "store/queue_iterator.h"
#include "store/retry_due_times.h"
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

enum class FileResult { kPassed, kSent, kFailed };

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
    bool PassOverByName(const std::string& relative);
    FileResult ProcessFile(const QueuedName& name, bool successor);
    bool Eligible(QueuedMessage& queued, bool explicitHere, int cached, int* noOtherRoute);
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
    std::vector<std::string> dirs{"."};
    for (const std::string& d : QueueCacheDirectories()) {
        if (d != "." && d != "..") {
            dirs.push_back(d);
        }
    }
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
    for (size_t i = first; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (Stopping(state_) || GiveUpOverdueLink(state_)) {
            break;
        }
        FileResult result = FileResult::kPassed;
        if (!PassOverByName(file)) {
            // Taken apart once; every step below reads the same name.
            QueuedName name = QueuedName::Parse(file);
            bool successor = false;
            // A sent segment pulls the next segment of its message in, out of listing order.
            for (;;) {
                // Whatever one file throws stays with that file: the route goes on with the next.
                try {
                    result = ProcessFile(name, successor);
                } catch (const std::exception& e) {
                    NoteFileException(name.PathIn(queueDir_), e.what());
                    result = FileResult::kPassed;
                } catch (...) {
                    NoteFileException(name.PathIn(queueDir_), "unknown exception");
                    result = FileResult::kPassed;
                }
                if (result != FileResult::kSent || !name.IsSegment() || Stopping(state_) ||
                    !CheckAdditionalLongMessageSegments(queueDir_, &name)) {
                    break;
                }
                successor = true;
            }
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

// The checks that need nothing but the listed name: a file this route declined before (skip
// list), or one it knows to be waiting for its retry time, is passed over without being opened.
bool PassRunner::PassOverByName(const std::string& relative) {
    std::shared_ptr<const GlobalSettings> settings = Settings();
    if (settings->debug2) {
        DebugLog(context_.route.routeId, relative);
    }
    const bool useSkipList = settings->useExperimentalLogic && !settings->oldRoutingLogic;
    if (useSkipList && context_.skip.Contains(relative)) {
        if (settings->useSleepApi) {
            sched_yield();  // a long run of skipped files leaves the processor to others
        }
        return true;
    }
    return context_.retryDue.Waiting(relative, std::time(nullptr));
}

bool PassRunner::Eligible(QueuedMessage& queued, bool explicitHere, int cached, int* noOtherRoute) {
    const SmsMessage& m = queued.message;
    const std::string& evaluated =
        context_.route.primaryId.empty() ? context_.route.routeId : context_.route.primaryId;
    if (explicitHere) {
        // Naming a route does not get a message past that route's user and content rules.
        if (ExplicitRouteAllowed(evaluated, m.submitUser, m.binary)) {
            return true;
        }
        *noOtherRoute = 1;
        return false;
    }
    if (cached == 1) {
        return true;
    }
    const RouteQuery query{m.submitUser, m.sender, m.recipient, m.binary, m.serviceType};
    return RouteAcceptsMessage(CurrentRoutingLists(), query, evaluated, noOtherRoute);
}

FileResult PassRunner::ProcessFile(const QueuedName& name, bool successor) {
    // The route keys this file needs are read once per file, whatever asks for them.
    const SmsIniBatch batch;
    std::shared_ptr<const GlobalSettings> settings = Settings();
    const RouteIdentity& route = context_.route;
    if (successor && settings->debug2) {
        DebugLog(route.routeId, name.relative);
    }
    const bool useSkipList = settings->useExperimentalLogic && !settings->oldRoutingLogic;
    int cached = 0;
    if (!successor && !RouteCacheLookup(name, route.routeName, route.routeId, route.primaryId,
                                        route.primaryName, &cached)) {
        if (useSkipList) {
            context_.skip.Add(name.relative);
        }
        return FileResult::kPassed;
    }
    if (!successor && EarlierSegmentsQueued(queueDir_, name)) {
        return FileResult::kPassed;
    }
    QueuedMessage queued;
    queued.name = name.relative;
    if (!ClaimForSending(name.PathIn(queueDir_), queued)) {
        return FileResult::kPassed;  // busy, gone, already handled, or never to be sent
    }
    SmsMessage& m = queued.message;
    if (m.validity.empty()) {
        m.validity = RouteSetting(route.routeId, RoutingKey("Validity"));
    }
    if (IsTrueSetting(RouteSetting(route.routeId, RoutingKey("DisableDeliveryReceipt")))) {
        m.flags &= ~(kSmsReceiptRequested | kSmsNonDelReceiptRequested);
    }
    int noOtherRoute = 0;
    bool explicitHere = false;
    if (!m.smscRoute.empty()) {
        if (CheckInvalidRoute(m.smscRoute, &noOtherRoute)) {
            RejectNoRoute(queued);
            return FileResult::kFailed;
        }
        if (!route.Names(m.smscRoute)) {
            MessageRoutesAdd(name.relative, m);
            if (useSkipList) {
                context_.skip.Add(name.relative);
            }
            return FileResult::kPassed;
        }
        explicitHere = true;
    }
    const std::time_t now = std::time(nullptr);
    const std::time_t due = RetryDueTime(m.retryCount, m.lastRetryTime, retrySettings_);
    if (due > now) {
        context_.retryDue.Remember(name.relative, due, now);  // not read again before then
        return FileResult::kPassed;
    }
    SmscLock lock;
    const bool accepted = Eligible(queued, explicitHere, cached, &noOtherRoute);
    // The next segment of a message whose previous one is still in the window shares that
    // segment's lock: taking the lock file again would find it held, by this very route.
    const bool shared =
        accepted && successor && chainLock_.Held() && name.IsSegment() &&
        ShareSmscLock(chainLock_, name.DirectoryIn(queueDir_) + name.segment->LockFileName(),
                      &lock);
    if (!accepted || (!shared && !AcquireSmscLock(name, queueDir_, route.routeId, &lock))) {
        if (settings->debug2) {
            DebugLogF("ThreadProcessModem", "%s not a supported route for %s", m.recipient.c_str(),
                      route.routeId.c_str());
        }
        if (!accepted && noOtherRoute) {
            RejectNoRoute(queued);
            return FileResult::kFailed;
        }
        if (!accepted) {
            // A long message held by another route's lock is looked at again next pass.
            MessageRoutesAdd(name.relative, m);
            if (useSkipList) {
                context_.skip.Add(name.relative);
            }
        }
        return FileResult::kPassed;
    }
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
