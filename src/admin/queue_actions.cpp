/*
 * Carries out the two changes the queue page allows: requeueing one error-queue copy and deleting
 * one waiting outbound message. Both accept only a bare file name. Each then searches the queue
 * tree for it and acts only when exactly one file matches. Requeueing finds the copy through the
 * queue census and hands it to the requeue code. Deleting finds the file with WalkQueueFiles and
 * removes it under a file claim. ListQueuedMessages uses the same walk, so the page lists files in
 * the order a deletion searches them.
 */
#include "admin/queue_actions.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "cli/error_requeue.h"
#include "cli/queue_census.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/text_case.h"
#include "platform/files.h"
#include "store/stat_counters.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessAdminRequestQueue";

// Calls `visit` with the relative path of every "*.req" under `queueDirectory`, directory by
// directory, names sorted; stops when it returns false. ListDirectory passes over symbolic links.
bool WalkQueueFiles(const std::string& queueDirectory, const std::string& relative,
                    const std::function<bool(const std::string&)>& visit) {
    // The walk is depth first. A directory's own *.req files come, sorted, before any of its
    // subdirectories. For root files "b.req" and "a.req" and a subdirectory "X", the order is
    // "a.req", "b.req", then "X/…". A false from `visit` stops the whole walk, not just the
    // current directory.
    const std::string dir = queueDirectory + relative;
    std::vector<std::string> files = platform::ListDirectory(dir, "*.req");
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        if (!visit(relative + name)) {
            return false;
        }
    }
    std::vector<std::string> subs =
        platform::ListDirectory(dir, "*", platform::EntryKind::kDirectories);
    std::sort(subs.begin(), subs.end());
    for (const std::string& sub : subs) {
        if (!WalkQueueFiles(queueDirectory, relative + sub + "/", visit)) {
            return false;
        }
    }
    return true;
}

std::string BaseName(const std::string& path) {
    // With no "/", rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

bool IsPlainQueueFileName(std::string_view name) {
    // Also refuses ".." anywhere in the name, for example "a..req", not only as the whole name.
    return IsSafePathComponent(name) && name.find("..") == std::string_view::npos;
}

QueueAction RequeueErrorCopy(const std::string& queueDirectory, std::string_view name) {
    QueueAction action;
    const std::string wanted(name);
    // The suffix test ignores case, so "x.err" is accepted.
    if (!IsPlainQueueFileName(name) || !EndsWithNoCaseAscii(name, ".ERR")) {
        action.notice = "Not an error-queue file name: " + wanted;
        return action;
    }
    const std::vector<std::string> found =
        cli::MatchErrorFiles(wanted, cli::TakeQueueCensus(queueDirectory));
    // Zero or several matches change nothing. Several means the plain name is ambiguous, and the
    // notice points to requeueing by full path.
    if (found.size() != 1) {
        action.notice = found.empty() ? wanted + " is not in the error queue."
                                      : wanted + " names " + std::to_string(found.size()) +
                                            " error-queue copies; requeue it with msgrelay requeue "
                                            "and its path.";
        return action;
    }
    const cli::RequeueOutcome outcome = cli::RequeueErrorFile(queueDirectory, found.front());
    action.done = outcome.queued;
    // Queuing and a problem can both be reported. The result is then "Requeued A as B. A:
    // problem". With only a problem, the notice starts at the file name.
    action.notice =
        outcome.queued ? "Requeued " + found.front() + " as " + outcome.queuedAs + "." : "";
    if (!outcome.problem.empty()) {
        action.notice +=
            (action.notice.empty() ? "" : " ") + found.front() + ": " + outcome.problem;
    }
    DebugLogF(kSource, "Requeue %s: %s", found.front().c_str(), action.notice.c_str());
    return action;
}

QueueAction DeleteQueuedMessage(const std::string& queueDirectory, std::string_view name) {
    QueueAction action;
    const std::string wanted(name);
    if (!IsPlainQueueFileName(name) || !EndsWithNoCaseAscii(name, ".REQ")) {
        action.notice = "Not a queue file name: " + wanted;
        return action;
    }
    std::vector<std::string> found;
    // Matches by base name regardless of case, across every directory of the tree. The visitor
    // never returns false, so every file is examined and duplicates are counted.
    WalkQueueFiles(queueDirectory, "", [&](const std::string& relative) {
        if (EqualNoCaseAscii(BaseName(relative), wanted)) {
            found.push_back(relative);
        }
        return true;
    });
    if (found.size() != 1) {
        action.notice = found.empty() ? wanted + " is not in the queue (sent or deleted already)."
                                      : wanted + " names " + std::to_string(found.size()) +
                                            " queue files; nothing was deleted.";
        return action;
    }
    // The claim is exclusive. EWOULDBLOCK means a route thread holds it while sending, and the
    // message is left alone.
    platform::FileClaim claim = platform::ClaimFile(queueDirectory + found.front(), O_RDWR);
    if (!claim.Valid()) {
        action.notice = claim.Error() == EWOULDBLOCK
                            ? found.front() + " is being sent right now; it was not deleted."
                            : found.front() + " cannot be taken: " + strerror(claim.Error());
        return action;
    }
    if (const int error = claim.Remove(); error != 0) {
        action.notice = found.front() + " cannot be deleted: " + strerror(error);
        return action;
    }
    // It leaves the queue as a finished message does.
    UncountEvent(kSmsQSizeCounter);
    action.done = true;
    action.notice = "Deleted " + found.front() + ".";
    DebugLogF(kSource, "Deleted %s", found.front().c_str());
    return action;
}

// `total` must point at a valid size_t. It always receives the full count, even when it is larger
// than `limit`.
std::vector<std::string> ListQueuedMessages(const std::string& queueDirectory, size_t limit,
                                            size_t* total) {
    std::vector<std::string> listed;
    size_t count = 0;
    WalkQueueFiles(queueDirectory, "", [&](const std::string& relative) {
        if (listed.size() < limit) {
            listed.push_back(relative);
        }
        ++count;
        return true;
    });
    *total = count;
    return listed;
}

}  // namespace msgrelay::admin
