// Queue drain over one SMPP route: the real msgrelay sends N queued messages (100,000 by default)
// to a loopback SMSC, once with WindowSize 0 (one submission at a time) and once with
// WindowSize 100, and the benchmark prints messages per second. Each window runs twice: with
// the queue at the top of Q/ (the queue directory and its "###nnnn" overflow directories) and
// with the same messages in a user's queue subdirectory (Q/bench/, Q/bench###0001/ ...), where
// the route sends at most UserQueueThreshold messages before the pass moves on.
//
// The SMSC is a small C++ sink inside the benchmark: it listens on 127.0.0.1, cuts each
// connection's stream with the library's framer and answers binds, submissions and
// enquire_links at once (all answers to one read in one send), so it is not what limits the
// figure. The queue is filled through the store before the gateway starts, laid out as the
// submission side lays it out (MaxQDirEntries files per directory, then overflow directories).
//
// Printed per window:
//   - the drain rate from the gateway's start to the N-th submission, and from the first to the
//     N-th submission (without start-up and the first queue scan);
//   - the store's own floor beside it: creating the N files, and claiming, loading and deleting
//     N files in the same process without any sending (what every sent message costs at least).
//
// Usage: route_drain_bench [--count N] [--window W] [--layout top|user] [--dir DIRECTORY]
//   --window  that WindowSize only (default: 0 and 100)
//   --layout  that queue layout only (default: both)
//   --dir     where the data directories are made (default $TMPDIR or /tmp); removed afterwards
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "gateway_child.h"
#include "loopback_smsc.h"
#include "store/queue_create.h"
#include "store/queue_iterator.h"
#include "store/sms_message.h"
#include "store/unique_ids.h"

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;
using namespace smpp;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string MessageContent(unsigned long i) {
    return "[SMS]\r\nPhoneNumber=+44770090" + std::to_string(1000 + i % 9000) +
           "\r\nSender=12345\r\nData=Drain benchmark message number " + std::to_string(i) +
           "\r\nSubmittedBy=bench\r\n";
}

// Where the queue lies: the queue directory itself, or one user's subdirectories.
struct Layout {
    const char* label;
    const char* user;  // "" for the top of Q/
};
constexpr Layout kTop{"top", ""};
constexpr Layout kUser{"user dir", "bench"};

// Fills the gateway's queue with `count` files through the store, laid out as the submission
// side lays them out for `user`. The seconds it took, or -1 on a failure.
double FillQueue(unsigned long count, const Layout& layout) {
    const std::string root = QueueDirectory();
    std::map<std::string, bool> made;
    const auto started = Clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        const std::string dir = GetQueueDirectory("", layout.user, i).value_or(root);
        if (!made[dir]) {
            CreateDirectoryTree(dir);
            made[dir] = true;
        }
        std::string path;
        if (!CreateQueueFile(dir, "req", MessageContent(i), &path)) {
            std::fprintf(stderr, "cannot create queue file %lu in %s\n", i, dir.c_str());
            return -1;
        }
    }
    return Seconds(Clock::now() - started);
}

// Claims, loads and deletes every queued file in the same process: the store's floor for
// sending. The number of files consumed.
unsigned long ConsumeQueue() {
    const std::string root = QueueDirectory();
    std::vector<std::string> paths;
    QueueIterator iterator;
    std::string relative;
    if (FirstQueueFile(&iterator, root, true, "*.REQ", &relative)) {
        do {
            paths.push_back(root + relative);
        } while (NextQueueFile(&iterator, &relative));
    }
    CloseQueueIterator(&iterator);
    unsigned long consumed = 0;
    for (const std::string& path : paths) {
        platform::FileClaim claim = ClaimQueueFile(path);
        if (!claim.Valid()) {
            continue;
        }
        SmsMessage message;
        LoadSMSMessage(claim.Fd(), &message);
        if (claim.Remove() == 0 && !message.recipient.empty()) {
            ++consumed;
        }
    }
    return consumed;
}

struct DrainResult {
    double fillSeconds = -1;
    double totalSeconds = -1;    // gateway start to the N-th submission
    double sendSeconds = -1;     // first to N-th submission
    double consumeSeconds = -1;  // the store's claim + load + delete of N files
    bool complete = false;
};

// One run on the data directory `home` (the same for every run: the process's message ids are
// reserved in its UID.DAT), which starts and ends with an empty queue.
DrainResult RunWindow(const std::string& home, unsigned windowSize, const Layout& layout,
                      unsigned long count) {
    DrainResult result;
    bench::LoopbackSmsc smsc;
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        // One transmitter and no receiver link: every connection the sink sees sends.
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUserName=bench\r\nPassword=bench\r\n"
                     "TransmitterCount=1\r\nReceiverCount=0\r\nWindowSize=%u\r\n",
                     route.c_str(), route.c_str(), windowSize);
        std::fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();

    std::filesystem::remove_all(QueueDirectory());
    result.fillSeconds = FillQueue(count, layout);
    if (result.fillSeconds < 0) {
        return result;
    }
    const std::string instance = "msgrelay-drain-bench-" + std::to_string(getpid()) + "-" +
                                 std::to_string(windowSize) + "-" + layout.label[0];
    const auto started = Clock::now();
    const std::string log =
        home + "gateway-" + std::to_string(windowSize) + "-" + layout.label[0] + ".out";
    const pid_t pid = bench::StartGateway(home, instance, log);
    if (pid > 0) {
        uint64_t last = 0;
        auto lastProgress = Clock::now();
        auto lastReport = Clock::now();
        while (smsc.Submits() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const uint64_t now = smsc.Submits();
            if (now != last) {
                last = now;
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress > std::chrono::seconds(120)) {
                std::fprintf(stderr, "no progress for 120 s at %llu of %lu\n",
                             static_cast<unsigned long long>(now), count);
                break;
            }
            if (Clock::now() - lastReport > std::chrono::seconds(10)) {
                lastReport = Clock::now();
                std::fprintf(stderr, "  window %u, %s: %llu of %lu sent\n", windowSize,
                             layout.label, static_cast<unsigned long long>(now), count);
            }
        }
        const auto finished = Clock::now();
        result.complete = smsc.Submits() >= count;
        result.totalSeconds = Seconds(finished - started);
        result.sendSeconds = Seconds(finished - smsc.FirstSubmit());
        bench::StopGateway(pid);
        shm_unlink(("/" + instance).c_str());
    }
    // The store's floor on a freshly filled queue of the same size.
    std::filesystem::remove_all(QueueDirectory());
    if (FillQueue(count, layout) >= 0) {
        const auto consumeStart = Clock::now();
        const unsigned long consumed = ConsumeQueue();
        result.consumeSeconds = Seconds(Clock::now() - consumeStart);
        if (consumed != count) {
            std::fprintf(stderr, "store floor consumed %lu of %lu files\n", consumed, count);
        }
    }
    std::filesystem::remove_all(QueueDirectory());
    return result;
}

double Rate(unsigned long count, double seconds) {
    return seconds > 0 ? count / seconds : 0;
}

int Main(int argc, char** argv) {
    unsigned long count = 100000;
    std::vector<unsigned> windows = {0, 100};
    std::vector<Layout> layouts = {kTop, kUser};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--window" && i + 1 < argc) {
            windows = {static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10))};
        } else if (arg == "--layout" && i + 1 < argc) {
            const std::string which = argv[++i];
            layouts = {which == "user" ? kUser : kTop};
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--count N] [--window W] [--layout top|user] [--dir DIRECTORY]\n",
                argv[0]);
            return 2;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "--count needs N > 0\n");
        return 2;
    }
    std::printf("route_drain_bench: %lu messages over one SMPP route to a loopback sink\n", count);
    std::printf("%-8s %-9s %14s %14s %14s %16s\n", "window", "queue", "drain msg/s",
                "sending msg/s", "store create/s", "store consume/s");
    std::string work = base + "/route-drain-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = work + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    int status = 0;
    for (const unsigned window : windows) {
        for (const Layout& layout : layouts) {
            const DrainResult r = RunWindow(home, window, layout, count);
            if (!r.complete) {
                std::printf("%-8u %-9s %14s\n", window, layout.label, "incomplete");
                status = 1;
                continue;
            }
            std::printf("%-8u %-9s %14.0f %14.0f %14.0f %16.0f\n", window, layout.label,
                        Rate(count, r.totalSeconds), Rate(count, r.sendSeconds),
                        Rate(count, r.fillSeconds), Rate(count, r.consumeSeconds));
            std::fflush(stdout);
        }
    }
    SaveUniqueIdSeed();
    std::filesystem::remove_all(work);
    return status;
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    return msgrelay::Main(argc, argv);
}
