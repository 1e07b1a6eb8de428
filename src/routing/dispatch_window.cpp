/*
 * Tracks a route's asynchronous SMPP submissions and handles their results. The route thread adds
 * a WindowEntry whose pending record the library later marks complete with a status. Completed
 * entries are then taken out of the window and handled as success, throttling set aside for
 * resubmission, or failure, either by helper threads woken through `work` or by the route thread
 * itself when no helper runs. All shared state lives in Core, held by shared_ptr so a helper keeps
 * it alive if StopHelpers gives up waiting. Results arrive through counters, a throttled list and
 * the `news` event, each read and reset by a Take or Wait call.
 */
#include "routing/dispatch_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <list>
#include <mutex>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/auto_reset_event.h"
#include "routing/dispatch_smpp_loop.h"
#include "store/retry_decision.h"
#include "store/retry_schedule.h"

namespace msgrelay::routing {

struct SubmitWindow::Core {
    RouteIdentity route;
    std::string queueDir;  // where the route's files are, taken once like the pass does
    // Never below 1: the constructor clamps it.
    unsigned size = 1;
    // When true, a message-queue-full status is treated like a throttle.
    bool throttleForQueueFull = false;

    mutable std::mutex mutex;
    // Entries stay in send order and are owned here until a completed one is taken out for
    // handling.
    std::list<std::unique_ptr<WindowEntry>> outstanding;  // guarded by mutex
    std::vector<SubmitWindow::ThrottledFile> throttled;   // guarded by mutex
    FailurePolicy policy;                                 // guarded by mutex
    // Counted under the same lock as the erase, so Settled never sees an entry that is neither
    // listed nor handled.
    unsigned handling = 0;  // taken off `outstanding`, result not yet handled; guarded by mutex

    // The four atomics below are read and reset together by the Take methods.
    std::atomic<unsigned> sent{0};
    std::atomic<unsigned> answers{0};
    std::atomic<bool> failure{false};
    std::atomic<bool> throttleNotice{false};
    platform::AutoResetEvent work;  // wakes a helper: records may have completed
    platform::AutoResetEvent news;  // wakes the route thread: a result was handled

    std::atomic<bool> stopHelpers{false};
    std::mutex helperMutex;
    std::condition_variable helpersChanged;
    unsigned helpersRunning = 0;  // guarded by helperMutex

    ~Core() {
        // Only reached with entries left when a drain was cut short: a record the library may
        // still link must never be freed, so such entries are leaked; their files stay queued.
        for (std::unique_ptr<WindowEntry>& entry : outstanding) {
            if (__atomic_load_n(&entry->pending.complete, __ATOMIC_ACQUIRE) == 0) {
                (void)entry.release();
            }
        }
    }
};

namespace {

using Core = SubmitWindow::Core;

// The start wait counts one-second waits, so it lasts at most a minute.
constexpr unsigned kHelperStartWaitSeconds = 60;
constexpr auto kHelperStopWait = std::chrono::seconds(15);
// A helper rescans at least this often even when nothing sets `work`.
constexpr unsigned kHelperIdleWaitMs = 100;

template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
    // snprintf truncates and always terminates: a 20-character string copied into char[16] keeps
    // 15 characters.
    std::snprintf(to, N, "%s", from.c_str());
}

bool IsThrottling(const Core& core, int status) {
    return status == kSmppStatusThrottled ||
           (status == kSmppStatusMessageQueueFull && core.throttleForQueueFull);
}

// Takes ownership of the entry, so the entry is destroyed when this returns.
void HandleEntry(Core& core, std::unique_ptr<WindowEntry> entry, int status) {
    QueuedMessage& queued = entry->queued;
    const std::string& routeId = core.route.routeId;
    // Any non-negative status is an SMSC answer; negative values are the library's own results.
    if (status >= 0) {
        core.answers.fetch_add(1);
    }
    if (status == 0) {
        HandleSendSuccess(queued, core.route, entry->pending.smscMessageId);
        ReleaseSmscLock(queued.name, core.queueDir, routeId, false, &entry->lock);
        core.sent.fetch_add(1);
        return;
    }
    // The policy is copied under the lock, so the slow handling below runs unlocked while
    // SetPolicy may replace it.
    FailurePolicy policy;
    {
        std::lock_guard lock(core.mutex);
        policy = core.policy;
    }
    const std::string error = LinkErrorText(status);
    const std::time_t now = std::time(nullptr);
    if (IsThrottling(core, status)) {
        core.throttleNotice.store(true);
        // Once an entry has been resubmitted kMaxThrottleResubmits times, a further throttle is
        // handled as an ordinary failure.
        if (entry->throttleResubmits < kMaxThrottleResubmits) {
            // A throttled file is set aside unchanged for the route thread to submit again
            // after the delay, unless the reject list or its age make the failure final.
            const bool tooOld = IsTooOld(queued.claim.Fd(), routeId, now);
            if (!ShouldGiveUp(status, queued.message.retryCount, tooOld, policy.rejectCodes,
                              policy.retryMaxAttempts)) {
                LogRetryPending(queued, core.route, error);
                // For example, an entry throttled for the first time has 0 resubmits and is listed
                // with attempts 1.
                const unsigned attempts = entry->throttleResubmits + 1;
                DebugLogF("AddToThrottleResubmitQ", "%s (%u)", queued.name.c_str(), attempts);
                {
                    // Listed before the claim goes: whoever claims the file next can know it
                    // waits for its delay.
                    std::lock_guard lock(core.mutex);
                    core.throttled.push_back({queued.name, attempts});
                }
                // Releasing the SMSC lock and the claim leaves the file queued for the route
                // thread to take from TakeThrottled.
                ReleaseSmscLock(queued.name, core.queueDir, routeId, true, &entry->lock);
                queued.claim.Release();
                return;
            }
        } else {
            DebugLogF("ThrottleResubmitQCoun Exceeded", "%s", queued.name.c_str());
        }
    }
    // Also reached by a throttled file whose failure is final under the reject list, retry limit
    // or age.
    HandleSendFailure(queued, core.route, status, error, policy, now);
    ReleaseSmscLock(queued.name, core.queueDir, routeId, true, &entry->lock);
    core.failure.store(true);
}

// Each round rescans from the front and takes the first completed entry. A max of size_t(-1) means
// no limit, and a round that finds nothing ends the loop.
size_t ProcessCompletedEntries(Core& core, size_t max) {
    size_t handled = 0;
    while (handled < max) {
        std::unique_ptr<WindowEntry> done;
        {
            std::lock_guard lock(core.mutex);
            for (auto it = core.outstanding.begin(); it != core.outstanding.end(); ++it) {
                if (__atomic_load_n(&(*it)->pending.complete, __ATOMIC_ACQUIRE) != 0) {
                    done = std::move(*it);
                    core.outstanding.erase(it);
                    ++core.handling;
                    break;
                }
            }
        }
        if (!done) {
            break;
        }
        const int status = done->pending.status;
        // Handled outside the mutex so file work does not block Add or other helpers.
        HandleEntry(core, std::move(done), status);
        {
            std::lock_guard lock(core.mutex);
            --core.handling;
        }
        ++handled;
        // Set after each result so a route thread in WaitForNews wakes without waiting for the
        // whole batch.
        core.news.Set();
    }
    return handled;
}

// ThreadSmppSubmitAsyncHelper: handles results as the route thread's calls complete them.
void RunHelper(const std::shared_ptr<Core>& core) {
    {
        std::lock_guard lock(core->helperMutex);
        // Incremented before notifying, so StartHelpers' wait sees at least one helper running.
        ++core->helpersRunning;
    }
    core->helpersChanged.notify_all();
    while (!core->stopHelpers.load() && !ShutdownRequested()) {
        // A timeout also leads to a scan, so a missed wake costs at most 100 ms.
        core->work.Wait(kHelperIdleWaitMs);
        ProcessCompletedEntries(*core, static_cast<size_t>(-1));
    }
    {
        std::lock_guard lock(core->helperMutex);
        --core->helpersRunning;
    }
    core->helpersChanged.notify_all();
}

}  // namespace

// Resets the whole record before filling it, so nothing from an earlier use remains. The entry's
// own address goes into gatewayData, and it stays stable because entries are held by unique_ptr.
void WindowEntry::PrepareRecord(const std::string& section, const std::string& gatewayId,
                                const std::string& destination, const std::string& source,
                                unsigned timeoutSeconds) {
    pending = SmppPendingSubmit{};
    CopyText(pending.section, section);
    CopyText(pending.gatewayMessageId, gatewayId);
    CopyText(pending.destination, destination);
    CopyText(pending.localUser, queued.message.submitUser);
    CopyText(pending.source, source);
    pending.timeoutSeconds = timeoutSeconds;
    pending.gatewayData = this;
}

SubmitWindow::SubmitWindow(const RouteIdentity& route, unsigned size, bool throttleForQueueFull)
    : core_(std::make_shared<Core>()) {
    core_->route = route;
    core_->queueDir = QueueDirectory();
    // A size of 0 becomes 1.
    core_->size = std::max(size, 1u);
    core_->throttleForQueueFull = throttleForQueueFull;
}

SubmitWindow::~SubmitWindow() {
    StopHelpers();
}

unsigned SubmitWindow::Size() const {
    return core_->size;
}

size_t SubmitWindow::Outstanding() const {
    std::lock_guard lock(core_->mutex);
    return core_->outstanding.size();
}

bool SubmitWindow::Settled() const {
    std::lock_guard lock(core_->mutex);
    return core_->outstanding.empty() && core_->handling == 0;
}

void SubmitWindow::SetPolicy(const FailurePolicy& policy) {
    std::lock_guard lock(core_->mutex);
    core_->policy = policy;
}

bool SubmitWindow::StartHelpers(unsigned count) {
    core_->stopHelpers.store(false);
    const std::shared_ptr<Core> core = core_;
    // At least one helper is started, even for a count of 0.
    for (unsigned i = 0; i < std::max(count, 1u); ++i) {
        StartWorkerThread("ThreadSmppSubmitAsyncHelper", [core] { RunHelper(core); });
    }
    std::unique_lock lock(core_->helperMutex);
    // Waits until any helper reports running; it returns false if none did within about a minute
    // or a shutdown came first.
    for (unsigned waited = 0;
         core_->helpersRunning == 0 && waited < kHelperStartWaitSeconds && !ShutdownRequested();
         ++waited) {
        core_->helpersChanged.wait_for(lock, std::chrono::seconds(1));
    }
    return core_->helpersRunning > 0;
}

// Runs from the destructor too. `work` is set again on every round so each sleeping helper wakes
// to see the stop flag. After 15 seconds it returns anyway, and any helper still running keeps its
// own Core reference.
void SubmitWindow::StopHelpers() {
    core_->stopHelpers.store(true);
    std::unique_lock lock(core_->helperMutex);
    const auto deadline = std::chrono::steady_clock::now() + kHelperStopWait;
    while (core_->helpersRunning > 0 && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        core_->work.Set();
        lock.lock();
        core_->helpersChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
}

bool SubmitWindow::HasHelpers() const {
    std::lock_guard lock(core_->helperMutex);
    // Reports false once a stop was requested, so callers fall back to handling results
    // themselves.
    return core_->helpersRunning > 0 && !core_->stopHelpers.load();
}

// Add does not enforce Size(); the depth is used only for the debug log.
void SubmitWindow::Add(std::unique_ptr<WindowEntry> entry) {
    size_t depth;
    {
        std::lock_guard lock(core_->mutex);
        core_->outstanding.push_back(std::move(entry));
        depth = core_->outstanding.size();
    }
    if (Settings()->debug) {
        DebugLogF("SMPPSubmitAsyncQ", "Depth %zu", depth);
    }
}

size_t SubmitWindow::ProcessCompleted(size_t max) {
    return ProcessCompletedEntries(*core_, max);
}

// With helpers running this only wakes one of them; otherwise every completed entry is handled
// here, in the caller's thread.
void SubmitWindow::Collect() {
    if (HasHelpers()) {
        core_->work.Set();
    } else {
        ProcessCompletedEntries(*core_, static_cast<size_t>(-1));
    }
}

void SubmitWindow::CollectBatch() {
    if (!HasHelpers()) {
        ProcessCompletedEntries(*core_, static_cast<size_t>(-1));
        return;
    }
    // Only a leading run of completed entries counts: with size 20 the batch is 2, so a helper is
    // woken once the first two entries have completed.
    const size_t batch = std::max<size_t>(core_->size / 8, 1);
    size_t completed = 0;
    {
        // Answers come mostly in send order, so the front of the window tells.
        std::lock_guard lock(core_->mutex);
        for (auto it = core_->outstanding.begin();
             it != core_->outstanding.end() && completed < batch &&
             __atomic_load_n(&(*it)->pending.complete, __ATOMIC_ACQUIRE) != 0;
             ++it) {
            ++completed;
        }
    }
    if (completed >= batch) {
        core_->work.Set();
    }
}

// `news` resets itself, so a single wake can stand for several results handled since the last
// wait.
bool SubmitWindow::WaitForNews(unsigned ms) {
    return core_->news.Wait(ms);
}

// Only records not yet complete are flagged; completed ones stay in the window to be handled
// normally.
void SubmitWindow::AbandonAll() {
    std::lock_guard lock(core_->mutex);
    for (std::unique_ptr<WindowEntry>& entry : core_->outstanding) {
        if (__atomic_load_n(&entry->pending.complete, __ATOMIC_ACQUIRE) == 0) {
            __atomic_store_n(&entry->pending.abandon, 1, __ATOMIC_RELEASE);
        }
    }
}

std::vector<SubmitWindow::ThrottledFile> SubmitWindow::TakeThrottled() {
    std::vector<ThrottledFile> files;
    std::lock_guard lock(core_->mutex);
    // The swap hands over the list and leaves it empty, so each throttled file is reported once.
    files.swap(core_->throttled);
    return files;
}

unsigned SubmitWindow::TakeSent() {
    // For example, after three successes this returns 3 and a second call returns 0 until more
    // arrive.
    return core_->sent.exchange(0);
}

unsigned SubmitWindow::TakeAnswers() {
    return core_->answers.exchange(0);
}

bool SubmitWindow::TakeFailure() {
    return core_->failure.exchange(false);
}

bool SubmitWindow::TakeThrottleNotice() {
    return core_->throttleNotice.exchange(false);
}

// Handles a result the caller already holds. The entry never goes into `outstanding`, so
// `handling` is left untouched.
void SubmitWindow::HandleResult(std::unique_ptr<WindowEntry> entry, int status) {
    HandleEntry(*core_, std::move(entry), status);
    core_->news.Set();
}

}  // namespace msgrelay::routing
