/*
 * Keeps refused SMPP logins until their delay has passed, then answers and closes them on the
 * single rejection thread. Refuse counts the failure and queues the connection under the mutex.
 * Run sleeps on the condition variable until the earliest due time, at most one second ahead, and
 * sends the due rejections with the mutex released. ResetFailures, after a successful login,
 * restarts the shared count.
 */
#include "servers/smpp/delayed_rejections.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "platform/clock.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kSource = "ThreadProcessSMPPConnection";
constexpr uint32_t kMaxCountedFailures = 100;
constexpr uint32_t kBaseDelayMs = 5000;
constexpr unsigned kShutdownPollMs = 1000;

}  // namespace

// Example: three failures give 3 * 1000 + 5000 = 8000 ms; counts above 100 are capped, so the
// longest wait is 105000 ms.
uint32_t RejectionDelayMs(uint32_t failures) {
    return std::min(failures, kMaxCountedFailures) * 1000 + kBaseDelayMs;
}

DelayedRejections::~DelayedRejections() {
    std::lock_guard lock(mutex_);
    for (Entry& entry : pending_) {
        Close(entry);
    }
}

uint32_t DelayedRejections::Refuse(RefusedLogin login) {
    Entry entry;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        // The count stops at 100, so it cannot overflow and the delay stays within its cap.
        failures_ = std::min(failures_ + 1, kMaxCountedFailures);
        if (pending_.size() >= kMaxPendingRejections) {
            entry.login = std::move(login);
        } else {
            // The account's or address's own count wins when larger: a shared count of 1 with
            // ownFailures 7 waits 12000 ms.
            delay = RejectionDelayMs(std::max(failures_, login.ownFailures));
            pending_.push_back(Entry{platform::MonotonicMs() + delay, std::move(login)});
        }
    }
    // A zero delay comes only from the full-queue branch, since RejectionDelayMs never returns
    // less than 5000.
    if (delay == 0) {
        DebugLogF(kSource, "Too many refused logins waiting: closing the connection from %s at once",
                  entry.login.clientIp.c_str());
        Close(entry);
        return 0;
    }
    // Wakes Run, so a new entry due sooner than the one it sleeps for shortens its wait.
    changed_.notify_one();
    return delay;
}

void DelayedRejections::ResetFailures() {
    std::lock_guard lock(mutex_);
    failures_ = 0;
}

uint32_t DelayedRejections::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

size_t DelayedRejections::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void DelayedRejections::Answer(Entry& entry) const {
    api_.rejectLogin(entry.login.socket.Get(), entry.login.tls, entry.login.sequence,
                     entry.login.bindCommandId);
    DebugLogF(kSource, "Releasing SMPP connection from %s", entry.login.clientIp.c_str());
    Close(entry);
}

void DelayedRejections::Close(Entry& entry) {
    if (entry.login.tls != nullptr && entry.login.freeTls != nullptr) {
        entry.login.freeTls(entry.login.tls);
        entry.login.tls = nullptr;
    }
    entry.login.socket.Reset();
}

void DelayedRejections::Run() {
    std::unique_lock lock(mutex_);
    while (!ShutdownRequested()) {
        const uint64_t now = platform::MonotonicMs();
        // The delays only grow with the count, except when a success resets it: a later entry
        // may then be due before an earlier one, so every due entry is taken, not only the front.
        std::vector<Entry> due;
        uint64_t next = now + kShutdownPollMs;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->dueMs <= now) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                next = std::min(next, it->dueMs);
                ++it;
            }
        }
        if (!due.empty()) {
            // Rejections are sent unlocked, so a slow client does not hold up Refuse and the
            // counters.
            lock.unlock();
            for (Entry& entry : due) {
                Answer(entry);
            }
            lock.lock();
            continue;
        }
        // next is at most one second ahead, so a shutdown request is seen within a second even
        // with nothing queued.
        changed_.wait_for(lock, std::chrono::milliseconds(next - now));
    }
    for (Entry& entry : pending_) {
        Close(entry);
    }
    pending_.clear();
}

}  // namespace msgrelay::smppsrv
