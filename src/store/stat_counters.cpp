/*
 * Keeps one GlobalCounter per statistic inside a process-wide singleton, each with its own mutex
 * and an open CounterFileHold. CountEvent and UncountEvent both go through Change. Change first
 * turns over the year when the local year differs from year_, then opens the counter's file if it
 * is closed and changes one slot: day-of-year minus one for a daily counter, slot 0 for a queue
 * size. Locks are always taken turnoverMutex_ first, then a counter's mutex. QueueSizeNow uses the
 * in-memory block when it is open, and ReadCounter reads the files directly.
 */
#include "store/stat_counters.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/directories.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/counter_clock.h"
#include "store/counter_file.h"
#include "store/counter_hold.h"
#include "store/counter_recount.h"
#include "store/route_counters.h"

namespace msgrelay {
namespace {

// The order must match StatCounterIndex, and these names are also the file-name bases.
constexpr std::array<std::string_view, kStatCounterCount> kNames = {
    "SMSSUBMIT",   "SMSSENT",  "SMSRECEIVED", "SMSFAILED",   "SMSRETRY",
    "MMSIN-MODEM", "SMSQSIZE", "SMSINQSIZE",  "SMSRCPTQSIZE"};

struct GlobalCounter {
    std::mutex mutex;
    CounterFileHold hold;  // the open file and its block
    // Lets Change catch a daily count that raced with a turnover; queue-size files carry no year,
    // so their counters ignore it.
    int fileYear = 0;      // year of the open file (daily counters)
};

// Writes what is still unwritten and closes the file. Caller holds the counter's lock.
void WriteAndClose(GlobalCounter& counter) {
    counter.hold.Close();
}

class StatCounters {
public:
    static StatCounters& Instance() {
        static StatCounters instance;
        return instance;
    }

    void Change(unsigned index, uint32_t n, bool add) {
        if (index >= kStatCounterCount) {
            return;
        }
        const SmsDateTime now = StoreLocalNow();
        // year_ is 0 before the first count and after CloseAll, so the next count always goes
        // through a turnover.
        if (year_.load() != now.year) {
            TurnOverYear(now.year);
        }
        GlobalCounter& counter = counters_[index];
        std::lock_guard lock(counter.mutex);
        const bool queueSize = IsQueueSizeCounter(index);
        // A count that raced with the turnover (it read the old year before another thread
        // turned it over) must not land in the other year's file.
        if (counter.hold.Valid() && !queueSize && counter.fileYear != now.year) {
            WriteAndClose(counter);
        }
        if (!counter.hold.Valid() && !Open(counter, index, now.year)) {
            return;
        }
        // For example, a date whose DayOfYear is 32 changes slot 31.
        counter.hold.Change(queueSize ? 0 : DayOfYear(now) - 1, n, add);
    }

    void Flush() {
        for (GlobalCounter& counter : counters_) {
            std::lock_guard lock(counter.mutex);
            counter.hold.Flush();  // a failed write is tried again at the next flush
        }
    }

    // Slot 0 of an open queue-size counter; nothing while its file is closed.
    std::optional<uint64_t> OpenQueueSize(unsigned index) {
        GlobalCounter& counter = counters_[index];
        std::lock_guard lock(counter.mutex);
        if (!counter.hold.Valid()) {
            return std::nullopt;
        }
        return counter.hold.Block().slots[0];
    }

    void CloseAll() {
        std::lock_guard turnover(turnoverMutex_);
        for (GlobalCounter& counter : counters_) {
            std::lock_guard lock(counter.mutex);
            WriteAndClose(counter);
            counter.fileYear = 0;
        }
        // Resetting to 0 makes the next count turn the year over and open its files afresh.
        year_.store(0);
    }

private:
    void TurnOverYear(int year) {
        std::lock_guard turnover(turnoverMutex_);
        // Checked again under the lock because another thread may have turned the year over while
        // this one waited.
        if (year_.load() == year) {
            return;
        }
        for (GlobalCounter& counter : counters_) {
            std::lock_guard lock(counter.mutex);
            WriteAndClose(counter);
        }
        // The year is stored only after every file is closed, so a thread that read the old year
        // reaches the fileYear check at 409.
        year_.store(year);
    }

    // Opens the counter's file and loads its block. A file shorter than a block is reset to
    // zeros on disk at once, so the file never holds a partial block again.
    static bool Open(GlobalCounter& counter, unsigned index, int year) {
        const std::string path =
            CounterFilePath(StatCountersDirectory(), StatCounterFileName(index, year));
        counter.hold = CounterFileHold::Open(path, CounterFileHold::ShortFile::kReset);
        if (!counter.hold.Valid()) {
            return false;
        }
        // fileYear is set only when the open succeeds.
        counter.fileYear = year;
        return true;
    }

    std::mutex turnoverMutex_;
    std::atomic<int> year_{0};  // year of the open files, 0 before the first count
    std::array<GlobalCounter, kStatCounterCount> counters_;
};

// Removes every spelling of `name` in `dir`.
void DeleteNoCase(const std::string& dir, const std::string& name) {
    for (const std::string& entry : platform::ListDirectory(dir, name)) {
        // Failed unlinks are ignored.
        unlink((dir + entry).c_str());
    }
}

std::optional<unsigned> IndexOfName(std::string_view name) {
    for (unsigned i = 0; i < kStatCounterCount; ++i) {
        // Comparing sizes first keeps a mere prefix of a name from matching.
        if (name.size() == kNames[i].size() &&
            strncasecmp(name.data(), kNames[i].data(), name.size()) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view StatCounterName(unsigned index) {
    return index < kStatCounterCount ? kNames[index] : std::string_view{};
}

bool IsQueueSizeCounter(unsigned index) {
    // This relies on the queue-size indexes coming last in StatCounterIndex.
    return index >= kSmsQSizeCounter && index < kStatCounterCount;
}

std::string StatCountersDirectory() {
    return PrivateDataDirectory() + "STATS/";
}

std::string StatCounterFileName(unsigned index, int year) {
    if (index >= kStatCounterCount) {
        return {};
    }
    std::string name(kNames[index]);
    if (IsQueueSizeCounter(index)) {
        return name + ".CTR";
    }
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%u.CTR", static_cast<unsigned>(year));
    return name + suffix;
}

void InitStatCounters() {
    StatCounters& counters = StatCounters::Instance();
    // Closing first keeps the old queue-size blocks from staying open in memory, so the counts
    // below go to reopened files.
    counters.CloseAll();
    const std::string dir = StatCountersDirectory();
    for (unsigned index = kSmsQSizeCounter; index < kStatCounterCount; ++index) {
        // The year is ignored for queue-size names.
        DeleteNoCase(dir, StatCounterFileName(index, 0));
    }
    const uint32_t outbound = CountOutboundQueueFiles(QueueDirectory());
    const InboundFileCounts inbound = CountInboundFiles(InboundSmsDirectory());
    CountEvent(kSmsQSizeCounter, outbound);
    CountEvent(kSmsInQSizeCounter, inbound.messages);
    CountEvent(kSmsRcptQSizeCounter, inbound.receipts);
}

void CountEvent(unsigned index, uint32_t n) {
    StatCounters::Instance().Change(index, n, true);
}

void UncountEvent(unsigned index, uint32_t n) {
    StatCounters::Instance().Change(index, n, false);
}

void FlushCounters() {
    StatCounters::Instance().Flush();
    // Route counters are flushed after the global ones, with StoreNow() as the time used for the
    // idle check.
    FlushRouteCounters(StoreNow());
}

void CloseCounters() {
    // Flushed first so that nothing still unwritten is lost when the files are closed.
    FlushCounters();
    StatCounters::Instance().CloseAll();
    CloseRouteCounters();
}

uint64_t QueueSizeNow(unsigned index) {
    if (!IsQueueSizeCounter(index)) {
        return 0;
    }
    // The in-memory value takes precedence; the file is read only while the counter is closed.
    if (const std::optional<uint64_t> size = StatCounters::Instance().OpenQueueSize(index)) {
        return *size;
    }
    // For a queue-size name, ReadCounter puts slot 0 in all three totals, so today is the file's
    // slot 0.
    return ReadCounter(StatCounterName(index)).today;
}

CounterTotals ReadCounter(std::string_view name) {
    const std::optional<unsigned> index = IndexOfName(name);
    const std::string dir = StatCountersDirectory();
    // Queue-size paths come only from kNames, so they skip the safe-name check.
    if (index && IsQueueSizeCounter(*index)) {
        const CounterBlock block =
            ReadCounterFile(CounterFilePath(dir, StatCounterFileName(*index, 0)));
        const uint64_t size = block.slots[0];
        return {size, size, size};
    }
    if (!IsSafePathComponent(name)) {
        return {};
    }
    // A known name uses its canonical spelling for the file. An unknown name that passes the check
    // is used as the file base exactly as given.
    const std::string base = index ? std::string(kNames[*index]) : std::string(name);
    const SmsDateTime today = StoreLocalNow();
    const auto fileOfYear = [&](int year) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "-%u.CTR", static_cast<unsigned>(year));
        return CounterFilePath(dir, base + suffix);
    };
    // The previous year's file is read too, for the 7-day and 30-day windows that reach back past
    // 1 January.
    return SumCounterWindows(ReadCounterFile(fileOfYear(today.year)),
                             ReadCounterFile(fileOfYear(today.year - 1)), today);
}

}  // namespace msgrelay
