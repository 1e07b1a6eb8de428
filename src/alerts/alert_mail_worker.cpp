/*
 * Runs one background thread that takes alert mails from a bounded first-in-first-out queue and
 * hands each to a delivery callback, so the threads that raise alerts never wait on SMTP. Post
 * pushes a mail under mutex_ and wakes the thread. Run pops one mail, sets busy_, and delivers it
 * with the lock released. Stop sets stopping_ and waits up to the drain time for an empty queue
 * and an idle thread; then it clears what is left, sets cut_ so the delivery in progress ends, and
 * joins. A process-wide instance sits behind gWorkerMutex, and the free functions start it, post
 * to it and stop it.
 */
#include "alerts/alert_mail_worker.h"

#include <memory>
#include <system_error>

#include "core/debug_log.h"
#include "core/thread_numbers.h"
#include "platform/fatal_signal.h"

namespace msgrelay::alerts {
namespace {

constexpr const char* kSource = "ThreadAlertMail";
// Alerts that may wait for the mail server; more at once is a flood, not news.
constexpr size_t kQueueCapacity = 64;

std::mutex gWorkerMutex;  // guards gWorker
std::unique_ptr<AlertMailWorker> gWorker;

}  // namespace

AlertMailWorker::AlertMailWorker(size_t capacity, Deliver deliver)
    : capacity_(capacity), deliver_(std::move(deliver)) {
    // Started in the body, after every member is initialised (thread_ is declared last), because
    // Run reads them at once.
    thread_ = std::thread([this] { Run(); });
}

AlertMailWorker::~AlertMailWorker() {
    // A zero drain drops whatever waits and cuts the current delivery; after an explicit Stop the
    // thread is no longer joinable, so this returns 0.
    Stop(std::chrono::milliseconds(0));
}

bool AlertMailWorker::Post(AlertMail& mail) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && queue_.size() < capacity_) {
            queue_.push_back(std::move(mail));
            changed_.notify_all();
            return true;
        }
    }
    // On this path mail was not moved from, so its text is still whole for the log line.
    DebugLogF(kSource, "Alert mail queue full or stopping; not mailed: %s", mail.text.c_str());
    return false;
}

size_t AlertMailWorker::Stop(std::chrono::milliseconds drain) {
    size_t dropped = 0;
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            return 0;
        }
        stopping_ = true;
        changed_.notify_all();
        // The predicate returns at once when the queue is already empty and idle; otherwise Run's
        // notify after each mail makes it check again.
        changed_.wait_for(lock, drain, [this] { return queue_.empty() && !busy_; });
        dropped = queue_.size();
        queue_.clear();
        // The queue is already cleared, so Run's next wait sees stopping_ with nothing queued and
        // leaves the loop; the atomic lets deliver_ see the flag without the lock.
        cut_.store(true);
        changed_.notify_all();
    }
    // Joined outside the lock because Run needs mutex_ to finish its loop.
    thread_.join();
    if (dropped != 0) {
        DebugLogF(kSource, "%zu alert mails not sent at the stop", dropped);
    }
    return dropped;
}

void AlertMailWorker::Run() {
    platform::EnsureAlternateSignalStack();
    AssignThreadNumber(kSource);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // The loop ends only on an empty queue, so a stopping worker keeps sending until Stop
        // clears what is left.
        if (queue_.empty()) {
            break;  // stopping, and nothing waits
        }
        AlertMail mail = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked during delivery so Post and Stop's drain wait are not blocked by a slow server.
        lock.unlock();
        deliver_(mail, cut_);
        lock.lock();
        busy_ = false;
        // Wakes Stop's drain wait to check for an empty, idle queue.
        changed_.notify_all();
    }
    lock.unlock();
    ReleaseThreadNumber();
}

void StartAlertMailWorker() {
    std::lock_guard lock(gWorkerMutex);
    if (gWorker) {
        return;
    }
    try {
        gWorker = std::make_unique<AlertMailWorker>(
            kQueueCapacity, [](const AlertMail& mail, const std::atomic<bool>& cut) {
                DeliverAlertMail(mail, &cut);
            });
    } catch (const std::system_error& e) {
        // Without the thread, alerts are mailed by the threads that raise them.
        DebugLogF(kSource, "Cannot start the alert mail thread: %s", e.what());
    }
}

void StopAlertMailWorker(std::chrono::milliseconds drain) {
    std::unique_ptr<AlertMailWorker> worker;
    {
        std::lock_guard lock(gWorkerMutex);
        // Taken out under the lock but stopped outside it, so posts made during the drain find no
        // worker and deliver themselves instead of waiting on the lock.
        worker = std::move(gWorker);
    }
    if (worker) {
        worker->Stop(drain);
    }
}

PostResult PostToAlertMailWorker(AlertMail& mail) {
    std::lock_guard lock(gWorkerMutex);
    if (!gWorker) {
        return PostResult::kNoWorker;
    }
    // Posting under gWorkerMutex keeps StopAlertMailWorker from taking and destroying the worker
    // during the call.
    return gWorker->Post(mail) ? PostResult::kQueued : PostResult::kDropped;
}

}  // namespace msgrelay::alerts
