/*
 * Keeps per-route counter files open in one process-wide list and sends counts and changes to
 * them. RouteCounterFileName builds and checks a file name. CountRouteEvent and ChangeRouteCounter
 * prefix it with the private data directory and call RouteCounters::Change, which, under one
 * mutex, finds or opens the entry, applies the change and stamps the entry's last use.
 * FlushRouteCounters and CloseRouteCounters flush every held file and drop idle entries, or all of
 * them. ReadRouteCounter bypasses the list and reads this year's and last year's files directly.
 */
#include "store/route_counters.h"

#include "store/route_file_name.h"

#include <cstdio>
#include <list>
#include <mutex>

#include "core/directories.h"
#include "platform/unique_fd.h"
#include "store/counter_clock.h"
#include "store/counter_file.h"
#include "store/counter_hold.h"

namespace msgrelay {
namespace {

// Indexed by RouteCounterKind, so the order must follow the enum's values.
constexpr std::string_view kKindSuffixes[kRouteCounterKinds] = {"", "-RECEIVED", "-RETRY",
                                                                "-FAILED", "-RCPTTIME"};

struct RouteCounterEntry {
    std::string path;  // as built; the lookup key
    CounterFileHold hold;
    std::time_t lastUse = 0;
};

class RouteCounters {
public:
    // A function-local static is built on first use; C++ makes that initialization thread-safe.
    static RouteCounters& Instance() {
        static RouteCounters instance;
        return instance;
    }

    void Count(const std::string& path, unsigned slot, uint32_t n, std::time_t now) {
        Change(path, now, [&](CounterFileHold& hold) { hold.Change(slot, n, true); });
    }

    void Change(const std::string& path, std::time_t now,
                const std::function<void(CounterFileHold&)>& change) {
        // The lock covers the lookup, the open and the change together, so two callers with the
        // same path cannot open two entries for it.
        std::lock_guard lock(mutex_);
        RouteCounterEntry* entry = Find(path);
        if (entry == nullptr) {
            entry = Open(path);
            if (entry == nullptr) {
                return;
            }
        }
        change(entry->hold);
        // A failed open returns earlier and leaves no entry, so the next call for that path tries
        // the open again.
        entry->lastUse = now;
    }

    // A mapped file needs no writing; only a block the file system would not map is written
    // here, under the lock (a rare case, one small write per file).
    void Flush(std::time_t now, bool closeAll) {
        std::lock_guard lock(mutex_);
        // Every entry is flushed before any idle ones are removed, so removed entries have been
        // flushed first.
        for (RouteCounterEntry& entry : entries_) {
            entry.hold.Flush();
        }
        entries_.remove_if([&](const RouteCounterEntry& entry) {
            // The test is strict: an entry last used at 1000 survives a flush at 1300 and is
            // dropped at 1301.
            return closeAll || now - entry.lastUse > kRouteCounterIdleSeconds;
        });
    }

    size_t OpenCount() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    // A linear search over full paths. std::list keeps element addresses stable when entries are
    // added, so the returned pointer stays valid while the lock is held.
    RouteCounterEntry* Find(const std::string& path) {
        for (RouteCounterEntry& entry : entries_) {
            if (entry.path == path) {
                return &entry;
            }
        }
        return nullptr;
    }

    // A short file keeps its whole slots and is written back as a whole block.
    RouteCounterEntry* Open(const std::string& path) {
        // Splits the path at its last slash into a directory, slash included, and a file name.
        // With no slash, rfind gives npos, npos + 1 wraps to 0, the directory is empty and the
        // name is the whole path.
        const size_t slash = path.rfind('/');
        CounterFileHold hold = CounterFileHold::Open(
            CounterFilePath(path.substr(0, slash + 1), path.substr(slash + 1)),
            CounterFileHold::ShortFile::kKeepSlots);
        if (!hold.Valid()) {
            return nullptr;
        }
        // emplace_back builds the entry in place; its address stays valid for callers.
        RouteCounterEntry& entry = entries_.emplace_back();
        entry.path = path;
        entry.hold = std::move(hold);
        return &entry;
    }

    std::mutex mutex_;
    std::list<RouteCounterEntry> entries_;
};

std::string YearText(int year) {
    char text[24];
    // Writes a dash and then the year in decimal.
    snprintf(text, sizeof text, "-%d", year);
    return text;
}

}  // namespace

std::optional<std::string> RouteCounterFileName(std::string_view route, unsigned kind, int year,
                                                bool mmsRoute) {
    // An unknown kind or an empty route gives no name before anything is built.
    if (kind >= kRouteCounterKinds || route.empty()) {
        return std::nullopt;
    }
    std::string name = RouteFileStem(route, mmsRoute);
    name += YearText(year);
    name += kKindSuffixes[kind];
    name += ".CTR";
    // The check runs on the finished name, so characters taken from the route are judged too.
    if (!IsSafePathComponent(name)) {
        return std::nullopt;
    }
    return name;
}

void CountRouteEvent(std::string_view route, unsigned kind, uint32_t n, bool mmsRoute) {
    // One clock reading gives the year, the day slot and the last-use stamp, so the three agree.
    const std::time_t now = StoreNow();
    const SmsDateTime today = LocalDateTime(now);
    const auto name = RouteCounterFileName(route, kind, today.year, mmsRoute);
    // The receipt-times kind has a valid name but is not counted here. Day slots are zero-based:
    // the first day of the year is slot 0.
    if (!name || kind == kRouteReceiptTimes) {  // its slots are not days
        return;
    }
    RouteCounters::Instance().Count(PrivateDataDirectory() + *name, DayOfYear(today) - 1, n, now);
}

void ChangeRouteCounter(std::string_view route, unsigned kind,
                        const std::function<void(CounterFileHold&)>& change) {
    const std::time_t now = StoreNow();
    // Only this year's file is used, and mmsRoute keeps its default of false.
    const auto name = RouteCounterFileName(route, kind, LocalDateTime(now).year);
    if (!name) {
        return;
    }
    RouteCounters::Instance().Change(PrivateDataDirectory() + *name, now, change);
}

CounterTotals ReadRouteCounter(std::string_view route, unsigned kind, bool mmsRoute) {
    const SmsDateTime today = StoreLocalNow();
    const auto thisYear = RouteCounterFileName(route, kind, today.year, mmsRoute);
    const auto previousYear = RouteCounterFileName(route, kind, today.year - 1, mmsRoute);
    // If either year's name is refused, the totals are left empty.
    if (!thisYear || !previousYear) {
        return {};
    }
    const std::string dir = PrivateDataDirectory();
    // Both years' files are read so that SumCounterWindows can cover windows that run back past
    // the start of this year.
    return SumCounterWindows(ReadCounterFile(CounterFilePath(dir, *thisYear)),
                             ReadCounterFile(CounterFilePath(dir, *previousYear)), today);
}

void FlushRouteCounters(std::time_t now) {
    RouteCounters::Instance().Flush(now, false);
}

void CloseRouteCounters() {
    RouteCounters::Instance().Flush(StoreNow(), true);
}

size_t OpenRouteCounterFiles() {
    return RouteCounters::Instance().OpenCount();
}

}  // namespace msgrelay
