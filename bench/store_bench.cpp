// Queue-file throughput: the store's create / claim / load / delete beside the bare system calls
// it cannot avoid, in a queue tree laid out as the store lays it out (MaxQDirEntries files per
// directory, then "###nnnn" overflow directories).
//
// For each queue size N the benchmark
//   1. fills an empty tree with N files (the create rate as the tree grows),
//   2. runs a steady cycle with N files queued: one new message in, the oldest one claimed,
//      loaded and deleted (the cost per message at that queue size),
//   3. drains the N files oldest first (claim, load and delete rates),
// once with the bare calls (the floor) and once through the store, and prints files per second
// per step and the ratio store/floor. It also times one queue scan (QueueIterator) of the full
// tree.
//
// Floor create: open a hidden file O_CREAT|O_EXCL, write 300 bytes, close, renameat2 with
// RENAME_NOREPLACE. Floor consume: open O_RDWR, flock(LOCK_EX|LOCK_NB), read, unlink, close.
//
// Every figure is the median of several rounds; floor and store take turns going first.
//
// Then the long-message sibling checks a route makes around every segment it sends (the order
// check, the next-segment look-up, the release of the SMSC lock and the lock-file sweep), in
// microseconds per check, with 1,000 and 100,000 other files queued in the same directory: the
// cost of a check must not grow with the queue.
//
// Usage: store_bench [--dir DIRECTORY] [--million] [--steady COUNT] [--rounds N] [--segments]
//   --dir       where the trees are built (default $TMPDIR or /tmp); it is removed afterwards
//   --million   also run with 1,000,000 files queued (about 4 GB of file system blocks)
//   --steady    messages of the steady cycle (default 20000)
//   --rounds    rounds per queue size (default 3)
//   --segments  only the sibling checks
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "routing/lock_sweep.h"
#include "routing/segment_names.h"
#include "routing/segment_order.h"
#include "routing/smsc_lock.h"
#include "store/queue_create.h"
#include "store/queue_file_format.h"
#include "store/queue_iterator.h"
#include "store/queue_names.h"
#include "store/sms_message.h"
#include "store/unique_ids.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileSize = 300;
constexpr long kMaxQDirEntries = 10000;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Time spent per step, summed over all files of a phase.
struct StepTimes {
    Clock::duration create{};
    Clock::duration claim{};
    Clock::duration load{};
    Clock::duration remove{};
    size_t created = 0;
    size_t consumed = 0;

    Clock::duration Cycle() const { return create + claim + load + remove; }
};

// A queue file of exactly kFileSize bytes, as the submission interface would write it.
std::string SampleContent() {
    SmsMessage m;
    m.submittedBy = "HTTP 192.0.2.10";
    m.submitUser = "bench";
    m.sender = "+447700900001";
    m.recipient = "+447700900002";
    m.flags = kSmsReceiptRequested;
    m.dcs = 0;
    std::string text = FormatQueueFile(m);
    if (text.size() < kFileSize) {
        m.data.assign(kFileSize - text.size(), 'x');
        text = FormatQueueFile(m);
    }
    return text;
}

// The queue directory, relative to the queue root, of a new message while `queued` files wait:
// the store's own rule (GetQueueDirectory), asked once per overflow level.
class Layout {
public:
    std::string RelativeDirectory(unsigned long queued) {
        const unsigned long key =
            queued <= static_cast<unsigned long>(kMaxQDirEntries) ? 0 : queued / kMaxQDirEntries;
        auto found = cache_.find(key);
        if (found == cache_.end()) {
            const std::string root = QueueDirectory();
            const std::string dir = GetQueueDirectory("", "", queued).value_or(root);
            found = cache_.emplace(key, dir.substr(root.size())).first;
        }
        return found->second;
    }

private:
    std::map<unsigned long, std::string> cache_;
};

class Queue {
public:
    virtual ~Queue() = default;
    // Creates one file in `dir` (ending in "/"); returns its path or "" on failure.
    virtual std::string Create(const std::string& dir, StepTimes* times) = 0;
    // Claims, loads and deletes `path`. False when any step failed.
    virtual bool Consume(const std::string& path, StepTimes* times) = 0;
};

class FloorQueue : public Queue {
public:
    explicit FloorQueue(std::string content) : content_(std::move(content)) {}

    std::string Create(const std::string& dir, StepTimes* times) override {
        char name[32];
        snprintf(name, sizeof name, "%08lX.req", next_++);
        const std::string path = dir + name;
        const std::string hidden = dir + "." + name + ".tmp";
        const auto start = Clock::now();
        const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        bool ok = fd >= 0 && write(fd, content_.data(), content_.size()) ==
                                 static_cast<ssize_t>(content_.size());
        if (fd >= 0) {
            close(fd);
        }
        ok = ok && syscall(SYS_renameat2, AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(),
                           static_cast<unsigned>(RENAME_NOREPLACE)) == 0;
        times->create += Clock::now() - start;
        ++times->created;
        return ok ? path : std::string();
    }

    bool Consume(const std::string& path, StepTimes* times) override {
        char buffer[8192];
        auto start = Clock::now();
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        bool ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        auto now = Clock::now();
        times->claim += now - start;
        start = now;
        ok = ok && read(fd, buffer, sizeof buffer) > 0;
        now = Clock::now();
        times->load += now - start;
        start = now;
        ok = ok && unlink(path.c_str()) == 0;
        if (fd >= 0) {
            close(fd);
        }
        times->remove += Clock::now() - start;
        ++times->consumed;
        return ok;
    }

private:
    std::string content_;
    unsigned long next_ = 1;
};

class StoreQueue : public Queue {
public:
    explicit StoreQueue(std::string content) : content_(std::move(content)) {}

    std::string Create(const std::string& dir, StepTimes* times) override {
        std::string path;
        const auto start = Clock::now();
        const bool ok = CreateQueueFile(dir, "req", content_, &path);
        times->create += Clock::now() - start;
        ++times->created;
        return ok ? path : std::string();
    }

    bool Consume(const std::string& path, StepTimes* times) override {
        auto start = Clock::now();
        platform::FileClaim claim = ClaimQueueFile(path);
        auto now = Clock::now();
        times->claim += now - start;
        start = now;
        SmsMessage message;
        if (claim.Valid()) {
            LoadSMSMessage(claim.Fd(), &message);
        }
        now = Clock::now();
        times->load += now - start;
        start = now;
        const bool ok = claim.Valid() && claim.Remove() == 0 && !message.recipient.empty() &&
                        message.recipient != "ERROR";
        times->remove += Clock::now() - start;
        ++times->consumed;
        return ok;
    }

private:
    std::string content_;
};

struct RunResult {
    StepTimes fill;    // create of N files
    StepTimes steady;  // create + consume with N queued
    StepTimes drain;   // consume of N files
    size_t failures = 0;
    double scanSeconds = 0;  // one QueueIterator walk of the full tree (store only)
    size_t scanned = 0;
};

RunResult Run(Queue& queue, const std::string& root, size_t n, size_t steady, Layout& layout,
              bool scan) {
    RunResult result;
    // The overflow directories exist before timing, for the floor and the store alike.
    for (unsigned long queued = 0; queued <= n; queued += kMaxQDirEntries / 2) {
        std::filesystem::create_directories(root + layout.RelativeDirectory(queued));
    }
    std::deque<std::string> waiting;
    for (size_t i = 0; i < n; ++i) {
        std::string path =
            queue.Create(root + layout.RelativeDirectory(waiting.size()), &result.fill);
        if (path.empty()) {
            ++result.failures;
        } else {
            waiting.push_back(std::move(path));
        }
    }
    if (scan) {
        QueueIterator iterator;
        const auto start = Clock::now();
        for (auto file = iterator.First(root, true, "*.REQ"); file; file = iterator.Next()) {
            ++result.scanned;
        }
        result.scanSeconds = Seconds(Clock::now() - start);
    }
    for (size_t i = 0; i < steady; ++i) {
        std::string path =
            queue.Create(root + layout.RelativeDirectory(waiting.size()), &result.steady);
        if (path.empty()) {
            ++result.failures;
        } else {
            waiting.push_back(std::move(path));
        }
        if (!queue.Consume(waiting.front(), &result.steady)) {
            ++result.failures;
        }
        waiting.pop_front();
    }
    while (!waiting.empty()) {
        if (!queue.Consume(waiting.front(), &result.drain)) {
            ++result.failures;
        }
        waiting.pop_front();
    }
    return result;
}

double Rate(size_t count, Clock::duration d) {
    const double s = Seconds(d);
    return s > 0 ? static_cast<double>(count) / s : 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median over the rounds of one step's rate.
using StepRate = std::function<double(const RunResult&)>;

double MedianRate(const std::vector<RunResult>& runs, const StepRate& rate) {
    std::vector<double> rates;
    for (const RunResult& run : runs) {
        rates.push_back(rate(run));
    }
    return Median(rates);
}

void PrintStep(const char* step, const std::vector<RunResult>& floor,
               const std::vector<RunResult>& store, const StepRate& rate) {
    const double floorRate = MedianRate(floor, rate);
    const double storeRate = MedianRate(store, rate);
    printf("  %-26s %10.0f %10.0f %9.1f%%\n", step, floorRate, storeRate,
           floorRate > 0 ? 100.0 * storeRate / floorRate : 0.0);
}

void Report(size_t n, size_t steady, const std::vector<RunResult>& floor,
            const std::vector<RunResult>& store) {
    printf(
        "\n== %zu files queued (%ld per directory, then overflow directories), median of %zu "
        "rounds ==\n",
        n, kMaxQDirEntries, floor.size());
    printf("  %-26s %10s %10s %10s\n", "step (files/s)", "floor", "store", "store/floor");
    PrintStep("create (fill)", floor, store,
              [](const RunResult& r) { return Rate(r.fill.created, r.fill.create); });
    PrintStep("claim (drain)", floor, store,
              [](const RunResult& r) { return Rate(r.drain.consumed, r.drain.claim); });
    PrintStep("load (drain)", floor, store,
              [](const RunResult& r) { return Rate(r.drain.consumed, r.drain.load); });
    PrintStep("delete (drain)", floor, store,
              [](const RunResult& r) { return Rate(r.drain.consumed, r.drain.remove); });
    PrintStep("whole cycle (fill+drain)", floor, store,
              [n](const RunResult& r) { return Rate(n, r.fill.Cycle() + r.drain.Cycle()); });
    PrintStep("steady cycle", floor, store,
              [steady](const RunResult& r) { return Rate(steady, r.steady.Cycle()); });
    const auto costUs = [steady](const RunResult& r) {
        return 1e6 * Seconds(r.steady.Cycle()) / static_cast<double>(steady);
    };
    printf(
        "  cost per message with %zu queued (steady cycle of %zu): floor %.1f us, store %.1f "
        "us\n",
        n, steady, MedianRate(floor, costUs), MedianRate(store, costUs));
    printf("  scan of the full tree (QueueIterator, *.REQ): %.0f files/s\n",
           MedianRate(store, [](const RunResult& r) {
               return r.scanSeconds > 0 ? static_cast<double>(r.scanned) / r.scanSeconds : 0.0;
           }));
    size_t floorFailures = 0;
    size_t storeFailures = 0;
    for (const RunResult& r : floor) {
        floorFailures += r.failures;
    }
    for (const RunResult& r : store) {
        storeFailures += r.failures;
    }
    if (floorFailures + storeFailures != 0) {
        printf("  FAILURES: floor %zu, store %zu\n", floorFailures, storeFailures);
    }
}

// Parsing alone, in memory: what the loader adds to the read.
void ReportParse(const std::string& content) {
    constexpr int kParses = 200000;
    SmsMessage message;
    const auto start = Clock::now();
    for (int i = 0; i < kParses; ++i) {
        ParseSmsMessage(content, &message);
    }
    const double s = Seconds(Clock::now() - start);
    printf(
        "\nparse only (ParseSmsMessage of the %zu-byte file in memory): %.0f files/s, %.2f us "
        "each\n",
        content.size(), kParses / s, 1e6 * s / kParses);
}

// Microseconds per call of `check`, over enough calls to take about a quarter of a second.
double MicrosecondsPerCall(const std::function<void()>& check) {
    size_t calls = 0;
    const auto start = Clock::now();
    auto now = start;
    while (now - start < std::chrono::milliseconds(250) || calls < 3) {
        check();
        ++calls;
        now = Clock::now();
    }
    return 1e6 * Seconds(now - start) / static_cast<double>(calls);
}

// The sibling checks of a 3-segment message queued beside `others` ordinary files in the queue
// directory itself, as one route thread makes them.
void ReportSegmentChecks(const std::string& content, const std::vector<size_t>& sizes) {
    printf("\nlong-message sibling checks (us per check), segments 1..3 of one message queued\n");
    printf("  %-14s %12s %12s %12s %12s\n", "files queued", "order check", "next segment",
           "lock release", "lock sweep");
    const std::string root = QueueDirectory();
    for (const size_t others : sizes) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        StepTimes ignored;
        StoreQueue queue(content);
        for (size_t i = 0; i < others; ++i) {
            queue.Create(root, &ignored);
        }
        std::vector<std::string> segments;
        for (unsigned sequence = 1; sequence <= 3; ++sequence) {
            segments.push_back(SegmentFileName("", "+447700900123", 0xbe7c, 3, sequence, "req"));
            platform::CreateFileAtomically(root, segments.back(), content);
        }
        const double order = MicrosecondsPerCall([&] {
            if (!EarlierSegmentsQueued(root, segments[2])) {
                fprintf(stderr, "order check missed segment 1\n");
            }
        });
        const double next = MicrosecondsPerCall([&] {
            std::string name = segments[0];
            if (!CheckAdditionalLongMessageSegments(root, &name)) {
                fprintf(stderr, "next segment not found\n");
            }
        });
        LockSweepList sweepList;
        const double release = MicrosecondsPerCall([&] {
            SmscLock lock;
            AcquireSmscLock(segments[1], root, "SMPP - bench:1", &lock);
            ReleaseSmscLock(segments[1], root, "SMPP - bench:1", true, &lock, sweepList);
        });
        const SegmentName message = *ParseSegmentName(segments[0]);
        const double sweep = MicrosecondsPerCall([&] {
            sweepList.Add(root, message);
            sweepList.Sweep(true);  // segments are queued: the lock file stays
        });
        printf("  %-14zu %12.1f %12.1f %12.1f %12.1f\n", others, order, next, release, sweep);
    }
    std::filesystem::remove_all(root);
}

const char* FileSystemName(const std::string& path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) {
        return "unknown";
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:
            return "ext2/3/4";
        case 0x01021994:
            return "tmpfs";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x794C7630:
            return "overlayfs";
        default:
            return "other";
    }
}

int Main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    bool million = false;
    size_t steady = 20000;
    int rounds = 3;
    bool segmentsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else if (std::strcmp(argv[i], "--million") == 0) {
            million = true;
        } else if (std::strcmp(argv[i], "--steady") == 0 && i + 1 < argc) {
            steady = std::max<size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--segments") == 0) {
            segmentsOnly = true;
        } else {
            fprintf(stderr,
                    "usage: %s [--dir DIRECTORY] [--million] [--steady COUNT] [--rounds N] "
                    "[--segments]\n",
                    argv[0]);
            return 2;
        }
    }
    std::string work = base + "/store-bench-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    work += "/";
    const std::string home = work + "home/";
    std::filesystem::create_directories(home);
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = fopen(ini.c_str(), "wb")) {
        fprintf(f, "[SMSGW]\r\nMaxQDirEntries=%ld\r\n", kMaxQDirEntries);
        fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();

    const std::string content = SampleContent();
    printf("store_bench: %zu-byte queue files in %s (%s), one thread\n", content.size(),
           work.c_str(), FileSystemName(work));
    std::vector<size_t> sizes = {1000, 100000};
    if (million) {
        sizes.push_back(1000000);
    }
    Layout layout;
    for (const size_t n : segmentsOnly ? std::vector<size_t>{} : sizes) {
        std::vector<RunResult> floorRuns;
        std::vector<RunResult> storeRuns;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which goes first, so neither always inherits the other's clean-up.
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0) {
                    const std::string floorRoot = work + "floor/";
                    FloorQueue floorQueue(content);
                    floorRuns.push_back(Run(floorQueue, floorRoot, n, steady, layout, false));
                    std::filesystem::remove_all(floorRoot);
                } else {
                    // The store's tree is the gateway's own queue directory.
                    const std::string storeRoot = QueueDirectory();
                    StoreQueue storeQueue(content);
                    storeRuns.push_back(Run(storeQueue, storeRoot, n, steady, layout, true));
                    std::filesystem::remove_all(storeRoot);
                }
                sync();  // the next run starts on a quiet file system
            }
        }
        Report(n, steady, floorRuns, storeRuns);
    }
    if (!segmentsOnly) {
        ReportParse(content);
    }
    ReportSegmentChecks(content, {1000, 100000});
    SaveUniqueIdSeed();
    std::filesystem::remove_all(work);
    return 0;
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    return msgrelay::Main(argc, argv);
}
