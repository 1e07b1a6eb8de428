// A bulk job through the real gateway: a job of 2 templates x N recipients (10,000 by default)
// waiting in BULKQ when msgrelay starts, expanded by its bulk threads (paced against
// MaxQDirEntries, 10000) and sent over one SMPP route to a loopback SMSC, beside the same 2N
// messages queued directly in Q/ before the start (what route_drain_bench measures): the cost of
// the expansion and its pacing on the delivered rate. Once with WindowSize 0 and once with 100.
// The files are ordinary messages on both sides (not segments, whose sibling checks and lock
// files would make the route the subject of the figure).
//
// Printed per window: messages per second from the gateway's start to the 2N-th submission, for
// the bulk job and for the queue filled beforehand.
//
// Usage: bulk_drain_bench [--recipients N] [--window W] [--dir DIRECTORY]
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "gateway_child.h"
#include "loopback_smsc.h"
#include "platform/files.h"
#include "store/queue_create.h"
#include "store/unique_ids.h"

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kTemplates = 2;
constexpr unsigned kPerList = 10000;  // MaxQDirEntries

std::string Template(unsigned segment) {
    return "[SMS]\r\nSubmittedBy=bench\r\nSender=12345\r\nData=Bulk benchmark part " +
           std::to_string(segment) + "\r\n";
}

std::string Recipient(unsigned i) {
    return "+4477" + std::to_string(10000000 + i);
}

// The job as the submission side writes it.
bool WriteJob(unsigned recipients) {
    const std::string job = BulkQueueDirectory() + "B00000001/";
    platform::CreateDirectories(job);
    for (unsigned t = 1; t <= kTemplates; ++t) {
        if (platform::CreateFileAtomically(job, "M" + std::to_string(t) + ".REQ", Template(t)) !=
            0) {
            return false;
        }
    }
    std::string list;
    unsigned number = 0;
    for (unsigned i = 0; i < recipients; ++i) {
        char name[64];
        snprintf(name, sizeof name, "B%08X.req", i);  // "-1" and "-2" added per template
        list += std::string(name) + "=" + Recipient(i) + "\r\n";
        if ((i + 1) % kPerList == 0 || i + 1 == recipients) {
            char listName[32];
            snprintf(listName, sizeof listName, "R%07u.BLK", ++number);
            if (platform::CreateFileAtomically(job, listName, list) != 0) {
                return false;
            }
            list.clear();
        }
    }
    return true;
}

// The same messages as ordinary queue files, MaxQDirEntries per directory.
bool FillQueue(unsigned recipients) {
    unsigned long written = 0;
    for (unsigned i = 0; i < recipients; ++i) {
        for (unsigned t = 1; t <= kTemplates; ++t, ++written) {
            const std::string dir = GetQueueDirectory("", "", written).value_or(QueueDirectory());
            CreateDirectoryTree(dir);
            std::string path;
            if (!CreateQueueFile(dir, "req", Template(t) + "PhoneNumber=" + Recipient(i) + "\r\n",
                                 &path)) {
                return false;
            }
        }
    }
    return true;
}

// Seconds from the gateway's start to the `count`-th submission, or -1.
double Drain(const std::string& home, unsigned window, bool bulk, unsigned recipients) {
    bench::LoopbackSmsc smsc;
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\nMaxQDirEntries=%u\r\n[%s]\r\nUserName=bench\r\n"
                     "Password=bench\r\nTransmitterCount=1\r\nReceiverCount=0\r\nWindowSize=%u\r\n",
                     route.c_str(), kPerList, route.c_str(), window);
        std::fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();
    std::filesystem::remove_all(QueueDirectory());
    std::filesystem::remove_all(BulkQueueDirectory());
    if (!(bulk ? WriteJob(recipients) : FillQueue(recipients))) {
        std::fprintf(stderr, "cannot write the messages\n");
        return -1;
    }
    const uint64_t count = uint64_t{kTemplates} * recipients;
    const std::string instance = "msgrelay-bulk-bench-" + std::to_string(getpid());
    const auto started = Clock::now();
    const pid_t pid = bench::StartGateway(home, instance, home + "gateway.out");
    if (pid <= 0) {
        return -1;
    }
    uint64_t last = 0;
    auto lastProgress = Clock::now();
    while (smsc.Submits() < count && Clock::now() - lastProgress < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (smsc.Submits() != last) {
            last = smsc.Submits();
            lastProgress = Clock::now();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const bool complete = smsc.Submits() >= count;
    bench::StopGateway(pid);
    shm_unlink(("/" + instance).c_str());
    return complete ? seconds : -1;
}

int Main(int argc, char** argv) {
    unsigned recipients = 10000;
    std::vector<unsigned> windows = {0, 100};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--recipients" && i + 1 < argc) {
            recipients = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--window" && i + 1 < argc) {
            windows = {static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10))};
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--recipients N] [--window W] [--dir DIRECTORY]\n",
                         argv[0]);
            return 2;
        }
    }
    std::string work = base + "/bulk-drain-XXXXXX";
    if (recipients == 0 || mkdtemp(work.data()) == nullptr) {
        std::fprintf(stderr, "--recipients needs N > 0 and a writable directory\n");
        return 2;
    }
    const std::string home = work + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    std::printf("bulk_drain_bench: %u templates x %u recipients over one SMPP route\n", kTemplates,
                recipients);
    std::printf("%-8s %16s %18s\n", "window", "bulk job msg/s", "queued before msg/s");
    int status = 0;
    const double count = double{kTemplates} * recipients;
    for (const unsigned window : windows) {
        const double bulk = Drain(home, window, true, recipients);
        const double queued = Drain(home, window, false, recipients);
        if (bulk < 0 || queued < 0) {
            std::printf("%-8u %16s\n", window, "incomplete");
            status = 1;
            continue;
        }
        std::printf("%-8u %16.0f %18.0f\n", window, count / bulk, count / queued);
        std::fflush(stdout);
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
