/*
 * Keeps the list of long-message lock files waiting to be deleted, and removes leftovers at
 * start-up. Add records each lock path once, stamped with the clock. Sweep moves due entries out
 * under the mutex, settles each one on the file system without holding the mutex, and puts the
 * unsettled ones back, restamped. Settle and SweepLeftoverLockFiles delete a lock file only while
 * holding its flock, and only when no queued segment of its message remains.
 */
#include "routing/lock_sweep.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/files.h"

namespace msgrelay {

LockSweepList::LockSweepList(Clock now)
    : now_(now ? std::move(now) : Clock([] { return platform::MonotonicMs(); })) {}

void LockSweepList::Add(const std::string& directory, const SegmentName& message) {
    Entry entry;
    entry.directory = directory;
    entry.message = message;
    entry.lockPath = directory + message.LockFileName();
    std::lock_guard lock(mutex_);
    // Entries are matched by full lock path. A repeated release keeps the first stamp and does not
    // push the sweep back.
    const bool listed = std::any_of(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.lockPath == entry.lockPath; });
    if (!listed) {
        entry.stamp = now_();
        entries_.push_back(std::move(entry));
    }
}

bool LockSweepList::Settle(const Entry& entry) {
    if (!platform::PathExists(entry.lockPath)) {
        return true;
    }
    // Checked first without the flock, so the lock is never taken while segments are still queued.
    if (OtherSegmentsQueued(entry.directory, entry.message, 0)) {
        return false;
    }
    // Only a holder may delete a lock file; a route holding it now is still at work.
    platform::LockFile held = platform::LockFile::TryAcquire(entry.lockPath);
    if (!held.Held()) {
        return false;
    }
    // Look again under the lock: a segment may have been moved back in meanwhile.
    if (OtherSegmentsQueued(entry.directory, entry.message, 0)) {
        return false;
    }
    held.Remove();
    return true;
}

void LockSweepList::Sweep(bool force) {
    std::vector<Entry> due;
    uint64_t now;
    {
        std::lock_guard lock(mutex_);
        now = now_();
        // Example: stamp 10000 and now 25000 give a difference of 15000, which is not above
        // kSweepDelayMs, so the entry waits. At 25001 it is due. stable_partition keeps the
        // waiting entries in their order.
        auto notDue = [&](const Entry& e) { return !force && now - e.stamp <= kSweepDelayMs; };
        auto split = std::stable_partition(entries_.begin(), entries_.end(), notDue);
        due.assign(std::make_move_iterator(split), std::make_move_iterator(entries_.end()));
        entries_.erase(split, entries_.end());
    }
    std::vector<Entry> kept;
    for (Entry& entry : due) {
        if (!Settle(entry)) {
            // Restamped with the sweep's time, so a busy entry is looked at again only after
            // another full delay.
            entry.stamp = now;
            kept.push_back(std::move(entry));
        }
    }
    std::lock_guard lock(mutex_);
    for (Entry& entry : kept) {
        // A release may have listed the same lock file again while we swept.
        const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.lockPath == entry.lockPath;
        });
        if (!listed) {
            entries_.push_back(std::move(entry));
        }
    }
}

std::vector<std::string> LockSweepList::ListedLockFiles() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const Entry& entry : entries_) {
        paths.push_back(entry.lockPath);
    }
    return paths;
}

namespace {

constexpr std::string_view kLockExtension = ".LCK";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

size_t SweepLeftoversIn(const std::string& dir) {
    const std::vector<std::string> locks = platform::ListDirectory(dir, "SAR-*.LCK");
    // With no lock files the segment listing is skipped.
    if (locks.empty()) {
        return 0;
    }
    // Listed after the lock files: a segment that existed when its lock file was made is seen.
    // Only queued ones count: an error-queue copy (".ERR") is never sent.
    std::unordered_set<std::string> queued;  // base + "-" + number of each queued segment
    for (const std::string& name : platform::ListDirectory(dir, "SAR-*.REQ")) {
        if (const std::optional<SegmentName> segment = ParseSegmentName(name)) {
            // Keys are lower-cased here and for each lock stem, so a lock file and its segments
            // match regardless of letter case.
            queued.insert(Lower(segment->base + "-" + segment->number));
        }
    }
    size_t removed = 0;
    for (const std::string& lock : locks) {
        // The listing pattern leaves only names ending in the four-character extension, which is
        // cut off. What remains is compared with the queued segments' base-number keys.
        const std::string stem = lock.substr(0, lock.size() - kLockExtension.size());
        if (queued.count(Lower(stem)) != 0) {
            continue;
        }
        platform::LockFile held = platform::LockFile::TryAcquire(dir + lock);
        // A lock file someone holds is left in place, and only deleted ones are counted.
        if (held.Held()) {
            held.Remove();
            ++removed;
        }
    }
    return removed;
}

}  // namespace

size_t SweepLeftoverLockFiles(const std::string& queueRoot) {
    std::string root = queueRoot;
    // A trailing slash lets file names be appended directly. An empty root stays empty.
    if (!root.empty() && root.back() != '/') {
        root += '/';
    }
    size_t removed = SweepLeftoversIn(root);
    // Only the root and its direct subdirectories are searched.
    for (const std::string& sub :
         platform::ListDirectory(root, "*", platform::EntryKind::kDirectories)) {
        removed += SweepLeftoversIn(root + sub + "/");
    }
    return removed;
}

LockSweepList& ProcessLockSweepList() {
    // A function-local static: built on first use, initialised thread-safely, one per process.
    static LockSweepList list;
    return list;
}

}  // namespace msgrelay
