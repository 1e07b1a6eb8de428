// The file selection shared by the queue passes of all link kinds. The order of the checks is
// the point: the cheap ones that need only the name come first, the claim comes before anything
// that reads the message, the retry time before the route rules, and the SMSC lock last, so a
// file another route or process holds is never read twice and never sent twice.
#include "routing/dispatch_file_selection.h"

#include <sched.h>

#include <ctime>
#include <exception>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/dispatch_screen.h"
#include "routing/route_cache.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"
#include "routing/route_selection.h"
#include "routing/segment_order.h"
#include "routing/setting_keys.h"
#include "store/queue_cache.h"
#include "store/retry_due_times.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing {
namespace {

bool UsesSkipList(const GlobalSettings& settings) {
    return settings.useExperimentalLogic && !settings.oldRoutingLogic;
}

bool Eligible(const RouteIdentity& route, QueuedMessage& queued, bool explicitHere, int cached,
              int* noOtherRoute) {
    const SmsMessage& m = queued.message;
    const std::string& evaluated = route.primaryId.empty() ? route.routeId : route.primaryId;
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

}  // namespace

std::vector<std::string> QueuePassDirectories() {
    std::vector<std::string> dirs{"."};
    for (const std::string& d : QueueCacheDirectories()) {
        if (d != "." && d != "..") {
            dirs.push_back(d);
        }
    }
    return dirs;
}

bool PassOverByName(const FileSelection& selection, const std::string& relative) {
    std::shared_ptr<const GlobalSettings> settings = Settings();
    RouteThreadContext& context = selection.context;
    if (selection.style.debugTrace && settings->debug2) {
        DebugLog(context.route.routeId, relative);
    }
    if (UsesSkipList(*settings) && context.skip.Contains(relative)) {
        if (selection.style.yieldOnSkip && settings->useSleepApi) {
            sched_yield();  // a long run of skipped files leaves the processor to others
        }
        return true;
    }
    return context.retryDue.Waiting(relative, std::time(nullptr));
}

FileResult SelectFile(const FileSelection& selection, const QueuedName& name, bool successor,
                      const SendSelected& send) {
    // The route keys this file needs are read once per file, whatever asks for them.
    const SmsIniBatch batch;
    std::shared_ptr<const GlobalSettings> settings = Settings();
    RouteThreadContext& context = selection.context;
    const std::string& queueDir = selection.queueDir;
    const RouteIdentity& route = context.route;
    const bool trace = selection.style.debugTrace && settings->debug2;
    if (successor && trace) {
        DebugLog(route.routeId, name.relative);
    }
    const bool useSkipList = UsesSkipList(*settings);
    int cached = 0;
    if (!successor && !RouteCacheLookup(name, route.routeName, route.routeId, route.primaryId,
                                        route.primaryName, &cached)) {
        if (useSkipList) {
            context.skip.Add(name.relative);
        }
        return FileResult::kPassed;
    }
    if (!successor && EarlierSegmentsQueued(queueDir, name)) {
        return FileResult::kPassed;
    }
    QueuedMessage queued;
    queued.name = name.relative;
    if (!ClaimForSending(name.PathIn(queueDir), queued)) {
        return FileResult::kPassed;  // busy, gone, already handled, or never to be sent
    }
    SmsMessage& m = queued.message;
    if (selection.style.routeValidity && m.validity.empty()) {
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
                context.skip.Add(name.relative);
            }
            return FileResult::kPassed;
        }
        explicitHere = true;
    }
    const std::time_t now = std::time(nullptr);
    const std::time_t due = RetryDueTime(m.retryCount, m.lastRetryTime, selection.retry);
    if (due > now) {
        context.retryDue.Remember(name.relative, due, now);  // not read again before then
        return FileResult::kPassed;
    }
    SmscLock lock;
    const bool accepted = Eligible(route, queued, explicitHere, cached, &noOtherRoute);
    // The next segment of a message whose previous one is still in the window shares that
    // segment's lock: taking the lock file again would find it held, by this very route.
    const SmscLock* chainLock = selection.chainLock;
    const bool shared =
        accepted && successor && chainLock != nullptr && chainLock->Held() && name.IsSegment() &&
        ShareSmscLock(*chainLock, name.DirectoryIn(queueDir) + name.segment->LockFileName(), &lock);
    if (!accepted || (!shared && !AcquireSmscLock(name, queueDir, route.routeId, &lock))) {
        if (trace) {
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
                context.skip.Add(name.relative);
            }
        }
        return FileResult::kPassed;
    }
    return send(name, queued, lock);
}

FileResult ProcessWithSuccessors(const std::string& queueDir, QueuedName& name,
                                 const std::function<FileResult(const QueuedName&, bool)>& process,
                                 const std::function<bool()>& stopping) {
    bool successor = false;
    for (;;) {
        FileResult result = FileResult::kPassed;
        // Whatever one file throws stays with that file: the route goes on with the next.
        try {
            result = process(name, successor);
        } catch (const std::exception& e) {
            NoteFileException(name.PathIn(queueDir), e.what());
            result = FileResult::kPassed;
        } catch (...) {
            NoteFileException(name.PathIn(queueDir), "unknown exception");
            result = FileResult::kPassed;
        }
        // A sent segment pulls the next segment of its message in, out of listing order.
        if (result != FileResult::kSent || !name.IsSegment() || stopping() ||
            !CheckAdditionalLongMessageSegments(queueDir, &name)) {
            return result;
        }
        successor = true;
    }
}

void WalkQueueOnce(const FileSelection& selection, const SendSelected& send,
                   const std::function<bool()>& stopping) {
    const auto process = [&](const QueuedName& name, bool successor) {
        return SelectFile(selection, name, successor, send);
    };
    for (const std::string& dir : QueuePassDirectories()) {
        for (const std::string& file : QueueCacheFiles(dir)) {
            if (stopping()) {
                return;
            }
            if (PassOverByName(selection, file)) {
                continue;
            }
            QueuedName name = QueuedName::Parse(file);
            ProcessWithSuccessors(selection.queueDir, name, process, stopping);
        }
    }
}

}  // namespace msgrelay::routing
