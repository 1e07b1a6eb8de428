// What queue files waiting for their retry cost while they wait: the real msgrelay runs one
// SMPP route to a loopback SMSC with N queued files (10,000 and 100,000 by default), each of
// which failed once a moment ago and waits an hour for its retry, and the benchmark prints the
// share of one processor the gateway uses while nothing is due.
//
// The files are laid out as the submission side lays them out (MaxQDirEntries per directory,
// then overflow directories). The gateway is given time to start and make its first pass over
// the queue (which reads every file once), then its processor time (user and system, from
// /proc/<pid>/stat) is measured over a quiet interval. Nothing may be sent meanwhile: the
// benchmark reports any submission the SMSC saw.
//
// Usage: retry_wait_bench [--count N] [--settle SECONDS] [--measure SECONDS] [--dir DIRECTORY]
//   --count    only that many waiting files (default: 10000 and 100000)
//   --settle   seconds between the gateway's start and the measurement (default 20)
//   --measure  seconds measured (default 20)
//   --dir      where the data directory is made (default $TMPDIR or /tmp); removed afterwards
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "gateway_child.h"
#include "loopback_smsc.h"
#include "store/queue_create.h"
#include "store/unique_ids.h"

namespace msgrelay {
namespace {

// A message that failed once at `failedAt` (local time, as the route writes it).
std::string WaitingContent(unsigned long i, const std::string& failedAt) {
    return "[SMS]\r\nPhoneNumber=+44770090" + std::to_string(1000 + i % 9000) +
           "\r\nSender=12345\r\nData=Waiting message number " + std::to_string(i) +
           "\r\nSubmittedBy=bench\r\n[ErrorDetail]\r\nRetryCount=1\r\nLastRetryTime=" + failedAt +
           "\r\nLastErrorInfo=Throttled -- bench\r\n";
}

bool FillQueue(unsigned long count) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char failedAt[16];
    std::strftime(failedAt, sizeof failedAt, "%Y%m%d%H%M%S", &local);
    const std::string root = QueueDirectory();
    std::map<std::string, bool> made;
    for (unsigned long i = 0; i < count; ++i) {
        const std::string dir = GetQueueDirectory("", "", i).value_or(root);
        if (!made[dir]) {
            CreateDirectoryTree(dir);
            made[dir] = true;
        }
        std::string path;
        if (!CreateQueueFile(dir, "req", WaitingContent(i, failedAt), &path)) {
            std::fprintf(stderr, "cannot create queue file %lu in %s\n", i, dir.c_str());
            return false;
        }
    }
    return true;
}

// The processor time the process has used so far, in seconds (user and system).
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields counted here follow its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::strtoul(field.c_str(), nullptr, 10);
        } else if (index == 15) {
            stime = std::strtoul(field.c_str(), nullptr, 10);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct WaitResult {
    double cpuShare = -1;  // processor seconds per second, while measured
    uint64_t submits = 0;  // submissions that reached the SMSC (should be none)
};

WaitResult Run(const std::string& home, unsigned long count, int settleSeconds,
               int measureSeconds) {
    WaitResult result;
    bench::LoopbackSmsc smsc;
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        // An hour between the first failure and the retry: nothing becomes due while measured.
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUserName=bench\r\nPassword=bench\r\n"
                     "TransmitterCount=1\r\nReceiverCount=0\r\nRetryDelay=3600\r\n"
                     "RetryDelayAfterAttempts=1\r\n",
                     route.c_str(), route.c_str());
        std::fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();
    std::filesystem::remove_all(QueueDirectory());
    if (!FillQueue(count)) {
        return result;
    }
    const std::string instance =
        "msgrelay-retry-wait-bench-" + std::to_string(getpid()) + "-" + std::to_string(count);
    const pid_t pid = bench::StartGateway(home, instance, home + "gateway.out");
    if (pid > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
        const double before = ProcessorSeconds(pid);
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
        const double after = ProcessorSeconds(pid);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (before >= 0 && after >= 0) {
            result.cpuShare = (after - before) / elapsed;
        }
        result.submits = smsc.Submits();
        bench::StopGateway(pid);
        shm_unlink(("/" + instance).c_str());
    }
    std::filesystem::remove_all(QueueDirectory());
    return result;
}

int Main(int argc, char** argv) {
    std::vector<unsigned long> counts = {10000, 100000};
    int settle = 20;
    int measure = 20;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            counts = {std::strtoul(argv[++i], nullptr, 10)};
        } else if (arg == "--settle" && i + 1 < argc) {
            settle = std::atoi(argv[++i]);
        } else if (arg == "--measure" && i + 1 < argc) {
            measure = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--count N] [--settle SECONDS] [--measure SECONDS] "
                         "[--dir DIRECTORY]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("retry_wait_bench: files waiting for their retry, one idle SMPP route\n");
    std::printf("%-14s %22s\n", "files waiting", "cpu, % of one core");
    std::string work = base + "/retry-wait-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = work + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    int status = 0;
    for (const unsigned long count : counts) {
        const WaitResult r = Run(home, count, settle, measure);
        if (r.cpuShare < 0) {
            std::printf("%-14lu %22s\n", count, "failed");
            status = 1;
            continue;
        }
        std::printf("%-14lu %21.1f%%\n", count, 100.0 * r.cpuShare);
        if (r.submits != 0) {
            std::printf("  (%llu submissions reached the SMSC: files were not waiting)\n",
                        static_cast<unsigned long long>(r.submits));
            status = 1;
        }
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
