// The queue pass of the synchronous SMPP loop: walking the queue tree directory by directory,
// choosing the files this route sends, and the link upkeep between them.
#include <sched.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "routing/dispatch_screen.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_window_loop.h"
#include "routing/joined_segments.h"
#include "routing/route_backup.h"
#include "routing/route_cache.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"
#include "routing/route_selection.h"
#include "routing/segment_names.h"
#include "routing/segment_order.h"
#include "routing/smpp_api.h"
#include "routing/smsc_lock.h"
#include "store/queue_cache.h"
#include "store/queue_create.h"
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

std::string_view BareName(std::string_view name) {
    return name.substr(name.rfind('/') + 1);
}

bool Stopping(const SmppLoopState& state) {
    return state.linkFailed || ShutdownRequested() || state.context->restart || state.restartPass;
}

enum class FileResult { kPassed, kSent, kFailed };

// The route looks for changed settings and a recovered primary every this many messages.
constexpr unsigned kRestartCheckEvery = 256;

class PassRunner {
public:
    explicit PassRunner(SmppLoopState& state)
        : state_(state),
          context_(*state.context),
          queueDir_(QueueDirectory()),
          joinSegments_(state.window == nullptr &&
                        JoinsLongMessages(state.context->route.routeId)) {}

    void RunPass();

private:
    void WalkDirectory(const std::string& dir);
    FileResult ProcessFile(const std::string& name, bool successor);
    bool Eligible(QueuedMessage& queued, bool explicitHere, int cached, int* noOtherRoute);
    void RestartChecks();

    SmppLoopState& state_;
    RouteThreadContext& context_;
    const std::string queueDir_;
    const bool joinSegments_;  // long messages leave as one submission
    std::string previousUser_;
    unsigned restartChecksDone_ = 0;  // blocks of kRestartCheckEvery sent that were checked
};

void PassRunner::RunPass() {
    state_.sentInPass = 0;
    state_.restartPass = false;
    context_.skip.BeginPass();
    SetRouteStatus(context_.route.routeId, "");
    std::shared_ptr<const GlobalSettings> settings = Settings();
    std::vector<std::string> dirs{"."};
    const std::vector<std::string> listed =
        settings->useQCache
            ? QueueCacheDirectories()
            : platform::ListDirectory(queueDir_, "*", platform::EntryKind::kDirectories);
    for (const std::string& d : listed) {
        if (d != "." && d != "..") {
            dirs.push_back(d);
        }
    }
    previousUser_.clear();
    state_.userSent = 0;
    restartChecksDone_ = 0;
    for (const std::string& dir : dirs) {
        if (Stopping(state_)) {
            break;
        }
        WalkDirectory(dir);
    }
    // End of pass: link upkeep, then hand the link to the library for a while. A windowed route
    // first resubmits what was throttled since its last file.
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
        int linkError = 0;
        api.yield(state_.session->Socket(), state_.session->Tls(), state_.session->Section(), 0,
                  idle ? 1 : 0, &linkError);
        if (linkError != 0) {
            state_.linkFailed = true;
            if (state_.window != nullptr) {
                NoteConnectionError("reported by SMPPYield 1");
            }
        }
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

void PassRunner::RestartChecks() {
    CheckRestart(context_, state_.settingsChanged);
    context_.ReloadLimits();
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
    const std::string dirPath = dir == "." ? queueDir_ : queueDir_ + dir + "/";
    const std::vector<std::string> files =
        settings->useQCache ? QueueCacheFiles(dir) : platform::ListDirectory(dirPath, "*.REQ");
    const long threshold = settings->userQueueThreshold > 0
                               ? settings->userQueueThreshold
                               : GlobalSettings::kDefaultUserQueueThreshold;
    for (const std::string& file : files) {
        if (Stopping(state_)) {
            break;
        }
        std::string name = dir == "." ? file : dir + "/" + file;
        bool successor = false;
        FileResult result;
        // A sent segment pulls the next segment of its message in, out of listing order.
        for (;;) {
            // Whatever one file throws stays with that file: the route goes on with the next.
            try {
                result = ProcessFile(name, successor);
            } catch (const std::exception& e) {
                NoteFileException(queueDir_ + name, e.what());
                result = FileResult::kPassed;
            } catch (...) {
                NoteFileException(queueDir_ + name, "unknown exception");
                result = FileResult::kPassed;
            }
            if (result != FileResult::kSent ||
                !route_text::StartsWithNoCase(BareName(name), "SAR-") || Stopping(state_) ||
                !CheckAdditionalLongMessageSegments(queueDir_, &name)) {
                break;
            }
            successor = true;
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
            break;
        }
    }
    if (dir != "." && platform::ListDirectory(dirPath, "*.REQ").empty()) {
        ::rmdir(dirPath.c_str());  // fails harmlessly while anything else is in it
    }
    RestartChecks();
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

FileResult PassRunner::ProcessFile(const std::string& name, bool successor) {
    // The route keys this file needs are read once per file, whatever asks for them.
    const SmsIniBatch batch;
    std::shared_ptr<const GlobalSettings> settings = Settings();
    const RouteIdentity& route = context_.route;
    if (settings->debug2) {
        DebugLog(route.routeId, name);
    }
    const bool useSkipList = settings->useExperimentalLogic && !settings->oldRoutingLogic;
    if (!successor && useSkipList && context_.skip.Contains(name)) {
        if (settings->useSleepApi) {
            sched_yield();  // a long run of skipped files leaves the processor to others
        }
        return FileResult::kPassed;
    }
    int cached = 0;
    if (!successor && !RouteCacheLookup(name, route.routeName, route.routeId, route.primaryId,
                                        route.primaryName, &cached)) {
        if (useSkipList) {
            context_.skip.Add(name);
        }
        return FileResult::kPassed;
    }
    if (!successor && EarlierSegmentsQueued(queueDir_, name)) {
        return FileResult::kPassed;
    }
    QueuedMessage queued;
    queued.name = name;
    if (!ClaimForSending(queueDir_ + name, queued)) {
        return FileResult::kPassed;  // busy, gone, already handled, or never to be sent
    }
    SmsMessage& m = queued.message;
    if (m.validity.empty()) {
        m.validity = RouteSetting(route.routeId, "Validity");
    }
    if (IsTrueSetting(RouteSetting(route.routeId, "DisableDeliveryReceipt"))) {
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
            MessageRoutesAdd(name, m);
            if (useSkipList) {
                context_.skip.Add(name);
            }
            return FileResult::kPassed;
        }
        explicitHere = true;
    }
    if (m.retryCount > 0 && !IsRetryDue(m.retryCount, m.lastRetryTime, route.routeId)) {
        return FileResult::kPassed;
    }
    SmscLock lock;
    const bool accepted = Eligible(queued, explicitHere, cached, &noOtherRoute);
    if (!accepted || !AcquireSmscLock(name, queueDir_, route.routeId, &lock)) {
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
            MessageRoutesAdd(name, m);
            if (useSkipList) {
                context_.skip.Add(name);
            }
        }
        return FileResult::kPassed;
    }
    if (state_.window != nullptr) {
        // The window owns the file and its lock from here; the result is handled when the
        // submission completes.
        return SubmitWindowed(state_, std::move(queued), std::move(lock)) ? FileResult::kSent
                                                                          : FileResult::kFailed;
    }
    // A route that joins long messages sends a segment only together with all the others.
    std::vector<QueuedMessage> others;
    const bool joined = joinSegments_ && ParseSegmentName(BareName(name)).has_value();
    if (joined && !ClaimOtherSegments(queueDir_, name, &others)) {
        ReleaseSmscLock(name, queueDir_, route.routeId, true, &lock);
        return FileResult::kPassed;
    }
    std::string smscMessageId;
    const int result =
        joined
            ? SubmitSmppMessage(state_, queued, JoinClaimedSegments(queued, others), &smscMessageId)
            : SubmitSmppMessage(state_, queued, queued.message, &smscMessageId);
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
        const FailureOutcome failure =
            HandleSendFailure(queued, route, result, error, context_.policy, std::time(nullptr));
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
    while (!state.linkFailed && !ShutdownRequested() && !state.context->restart) {
        runner.RunPass();
    }
    if (state.window != nullptr) {
        DrainWindow(state);
    }
}

}  // namespace msgrelay::routing
