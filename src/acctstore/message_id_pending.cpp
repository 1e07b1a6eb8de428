#include "acctstore/message_id_pending.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace msgrelay::acctstore {
namespace {

// SQLite's NOCASE: ASCII letters only.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// `path` names a file directly in `dir`.
bool InDirectory(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path.find('/', dir.size()) == std::string::npos;
}

std::string DirectoryOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

bool PendingMessageIds::Add(std::string path, MessageIdEntry entry) {
    std::unique_lock lock(mutex_);
    if (!stopping_ && !flusher_.joinable()) {
        StartFlusher();
    }
    const bool synchronous = stopping_ || !flusher_.joinable() ||
                             queued_.size() + writing_.size() >= kMaxPendingMessageIds;
    if (queued_.empty()) {
        queuedSince_ = Clock::now();
    }
    const uint64_t serial = ++lastSerial_;
    queued_.push_back(Pending{std::move(path), std::move(entry), serial});
    if (!synchronous) {
        // The flusher sleeps without a timer while nothing waits: the first entry starts its
        // clock, a full batch ends the wait.
        if (queued_.size() == 1 || queued_.size() == kMessageIdBatch) {
            wake_.notify_one();
        }
        return true;
    }
    lock.unlock();
    std::lock_guard flush(flushMutex_);
    FlushHeld();
    // Written unless it is still waiting; then it goes, as a failed direct insert would.
    std::lock_guard again(mutex_);
    for (auto* list : {&writing_, &queued_}) {
        const auto it = std::find_if(list->begin(), list->end(),
                                     [serial](const Pending& p) { return p.serial == serial; });
        if (it != list->end()) {
            list->erase(it);
            return false;
        }
    }
    return true;
}

bool PendingMessageIds::Find(const std::string& dir, const std::string& route,
                             const std::string& smscId, MessageIdEntry& found) {
    std::lock_guard lock(mutex_);
    const Pending* best = nullptr;
    for (const auto* list : {&writing_, &queued_}) {  // oldest first
        for (const Pending& p : *list) {
            if (p.entry.smscId == smscId && EqualNoCase(p.entry.route, route) &&
                InDirectory(p.path, dir) &&
                (best == nullptr || p.entry.submittedMs >= best->entry.submittedMs)) {
                best = &p;
            }
        }
    }
    if (best == nullptr) {
        return false;
    }
    found = best->entry;
    return true;
}

bool PendingMessageIds::Flush() {
    std::lock_guard flush(flushMutex_);
    return FlushHeld();
}

void PendingMessageIds::Stop() {
    std::thread flusher;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        flusher = std::move(flusher_);
    }
    wake_.notify_all();
    if (flusher.joinable()) {
        flusher.join();
    }
    Flush();
}

void PendingMessageIds::StartFlusher() {
    // The thread takes no process signals (shutdown requests go to the gateway's own signal
    // thread); faults still reach it.
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigdelset(&blocked, fault);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    try {
        flusher_ = std::thread([this] { RunFlusher(); });
    } catch (const std::system_error&) {
        // No thread to be had: this add and the next ones write synchronously.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void PendingMessageIds::RunFlusher() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queued_.empty() && writing_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Entries left by a failed write are older than any queued one: their retry decides.
        const Clock::time_point due = !writing_.empty() ? retryAt_
                                      : queued_.size() >= kMessageIdBatch
                                          ? Clock::now()
                                          : queuedSince_ + kMessageIdFlushDelay;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        lock.unlock();
        Flush();
        lock.lock();
    }
}

bool PendingMessageIds::FlushHeld() {
    {
        std::lock_guard lock(mutex_);
        if (writing_.empty()) {
            writing_.swap(queued_);
        } else {
            std::move(queued_.begin(), queued_.end(), std::back_inserter(writing_));
            queued_.clear();
        }
    }
    if (writing_.empty()) {
        return true;
    }

    // One batch per file, files in order of their first entry: for one directory that is the
    // order of the days.
    std::vector<std::pair<const std::string*, std::vector<const MessageIdEntry*>>> batches;
    for (const Pending& p : writing_) {
        auto batch = std::find_if(batches.begin(), batches.end(),
                                  [&p](const auto& b) { return *b.first == p.path; });
        if (batch == batches.end()) {
            batch = batches.insert(batches.end(), {&p.path, {}});
        }
        batch->second.push_back(&p.entry);
    }
    std::vector<std::string> failedDirs;
    std::vector<std::string> written;
    for (const auto& [path, entries] : batches) {
        // A later day of a directory whose earlier day failed waits too: a look-up trusts that
        // whatever still waits is newer than anything stored.
        const std::string dir = DirectoryOf(*path);
        if (std::find(failedDirs.begin(), failedDirs.end(), dir) != failedDirs.end()) {
            continue;
        }
        if (files_.Write(*path, entries)) {
            written.push_back(*path);
        } else {
            failedDirs.push_back(dir);
        }
    }

    std::lock_guard lock(mutex_);
    std::erase_if(writing_, [&written](const Pending& p) {
        return std::find(written.begin(), written.end(), p.path) != written.end();
    });
    if (!writing_.empty()) {
        retryAt_ = Clock::now() + kMessageIdRetryDelay;
        return false;
    }
    retryAt_ = {};
    if (writing_.capacity() > 4 * kMessageIdBatch) {
        std::vector<Pending>().swap(writing_);  // give back what a long outage took
    }
    return true;
}

}  // namespace msgrelay::acctstore
