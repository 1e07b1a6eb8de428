// Queue drain over one route: the real msgrelay sends N queued messages (100,000 by default) to
// a loopback SMSC, and the benchmark prints messages per second. Over an SMPP route it runs once
// with WindowSize 0 (one submission at a time) and once with WindowSize 100; over an HTTP SMSC
// route (one GET request per message, UseKeepAlive on) with one sender and with four
// (TransmitterCount 4, a connection each), since that link has no window. Over a UCP route it
// runs with WindowSize 1 and 99 (the protocol's largest); a CIMD route has no window setting
// and runs once.
// Each run is made twice: with the queue at the top of Q/ (the queue directory and its
// "###nnnn" overflow directories) and with the same messages in a user's queue subdirectory
// (Q/bench/, Q/bench###0001/ ...), where the route sends at most UserQueueThreshold messages
// before the pass moves on.
//
// The SMSCs are small C++ sinks inside the benchmark (loopback_smsc.h, loopback_http_smsc.h)
// and, for UCP and CIMD, the SMSC simulators of the route tests (smsc_simulator_sink.h): they
// listen on 127.0.0.1 and answer every submission or request at once, so they are not what
// limits the figure. The queue is filled through the store before the gateway starts, laid out
// as the submission side lays it out (MaxQDirEntries files per directory, then overflow
// directories).
//
// Printed per run:
//   - the drain rate from the gateway's start to the N-th submission, and from the first to the
//     N-th submission (without start-up and the first queue scan);
//   - the store's own floor beside it: creating the N files, and claiming, loading and deleting
//     N files in the same process without any sending (what every sent message costs at least).
//
// Usage: route_drain_bench [--count N] [--link smpp|http|ucp|cimd[,...]] [--window W]
//                          [--layout top|user] [--dir DIRECTORY]
//   --link    those links only, in that order (default: smpp,http,ucp,cimd)
//   --window  that SMPP and UCP WindowSize only (default: SMPP 0 and 100, UCP 1 and 99)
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

#include <algorithm>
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
#include <type_traits>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "gateway_child.h"
#include "loopback_http_smsc.h"
#include "loopback_smsc.h"
#include "smsc_simulator_sink.h"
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

// The link a run sends over: an SMPP or UCP route with its window, an HTTP SMSC route, or a
// CIMD route.
enum class LinkKind { kSmpp, kHttp, kUcp, kCimd };
struct Link {
    LinkKind kind = LinkKind::kSmpp;
    unsigned windowSize = 0;    // SMPP and UCP
    unsigned transmitters = 1;  // HTTP only: TransmitterCount, a connection each
    std::string Label() const {
        switch (kind) {
            case LinkKind::kHttp:
                return "http/" + std::to_string(transmitters);
            case LinkKind::kUcp:
                return "ucp/" + std::to_string(windowSize);
            case LinkKind::kCimd:
                return "cimd";
            default:
                return "smpp/" + std::to_string(windowSize);
        }
    }
};

// The configuration of one route to the sink listening on `port`.
void WriteRouteIni(const std::string& ini, const Link& link, uint16_t port) {
    FILE* f = std::fopen(ini.c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    if (link.kind == LinkKind::kHttp) {
        const std::string route = "HTTP - 127.0.0.1:" + std::to_string(port);
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUseKeepAlive=Yes\r\nTransmitterCount=%u\r\n",
                     route.c_str(), route.c_str(), link.transmitters);
    } else if (link.kind == LinkKind::kUcp) {
        const std::string route = "UCP - 127.0.0.1:" + std::to_string(port);
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUserName=4477100\r\nPassword=bench\r\n"
                     "WindowSize=%u\r\n",
                     route.c_str(), route.c_str(), link.windowSize);
    } else if (link.kind == LinkKind::kCimd) {
        const std::string route = "CIMD - 127.0.0.1:" + std::to_string(port);
        std::fprintf(f, "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUserName=bench\r\nPassword=bench\r\n",
                     route.c_str(), route.c_str());
    } else {
        // One transmitter and no receiver link: every connection the sink sees sends.
        const std::string route = "SMPP - 127.0.0.1:" + std::to_string(port);
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\n[%s]\r\nUserName=bench\r\nPassword=bench\r\n"
                     "TransmitterCount=1\r\nReceiverCount=0\r\nWindowSize=%u\r\n",
                     route.c_str(), route.c_str(), link.windowSize);
    }
    std::fclose(f);
}

// One run on the data directory `home` (the same for every run: the process's message ids are
// reserved in its UID.DAT), which starts and ends with an empty queue.
template <typename Sink>
DrainResult RunLink(const std::string& home, const Link& link, const Layout& layout,
                    unsigned long count) {
    DrainResult result;
    Sink smsc;
    const std::string ini = home + "SMSGW.INI";
    WriteRouteIni(ini, link, smsc.Port());
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();

    std::filesystem::remove_all(QueueDirectory());
    result.fillSeconds = FillQueue(count, layout);
    if (result.fillSeconds < 0) {
        return result;
    }
    std::string tag = link.Label() + "-" + std::string(1, layout.label[0]);
    std::replace(tag.begin(), tag.end(), '/', '-');
    const std::string instance = "msgrelay-drain-bench-" + std::to_string(getpid()) + "-" + tag;
    const auto started = Clock::now();
    const std::string log = home + "gateway-" + tag + ".out";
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
                std::fprintf(stderr, "  %s, %s: %llu of %lu sent\n", link.Label().c_str(),
                             layout.label, static_cast<unsigned long long>(now), count);
            }
        }
        const auto finished = Clock::now();
        result.complete = smsc.Submits() >= count;
        result.totalSeconds = Seconds(finished - started);
        result.sendSeconds = Seconds(finished - smsc.FirstSubmit());
        if constexpr (std::is_same_v<Sink, bench::LoopbackHttpSmsc>) {
            // Each sender tests the path at its start, then rides on one connection.
            if (smsc.Connections() > 2 * link.transmitters) {
                std::fprintf(stderr, "  http: %llu connections (keep-alive was not held)\n",
                             static_cast<unsigned long long>(smsc.Connections()));
            }
        }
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
    std::vector<unsigned> smppWindows = {0, 100};
    std::vector<unsigned> ucpWindows = {1, 99};
    std::vector<LinkKind> kinds = {LinkKind::kSmpp, LinkKind::kHttp, LinkKind::kUcp,
                                   LinkKind::kCimd};
    bool badLink = false;
    std::vector<Layout> layouts = {kTop, kUser};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--link" && i + 1 < argc) {
            kinds.clear();
            const std::string list = std::string(argv[++i]) + ",";
            for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos;
                 at = comma + 1) {
                const std::string which = list.substr(at, comma - at);
                if (which == "smpp") {
                    kinds.push_back(LinkKind::kSmpp);
                } else if (which == "http") {
                    kinds.push_back(LinkKind::kHttp);
                } else if (which == "ucp") {
                    kinds.push_back(LinkKind::kUcp);
                } else if (which == "cimd") {
                    kinds.push_back(LinkKind::kCimd);
                } else {
                    badLink = true;
                }
            }
        } else if (arg == "--window" && i + 1 < argc) {
            smppWindows = {static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10))};
            ucpWindows = smppWindows;
        } else if (arg == "--layout" && i + 1 < argc) {
            const std::string which = argv[++i];
            layouts = {which == "user" ? kUser : kTop};
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--count N] [--link smpp|http|ucp|cimd[,...]] [--window W] "
                         "[--layout top|user] [--dir DIRECTORY]\n",
                         argv[0]);
            return 2;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "--count needs N > 0\n");
        return 2;
    }
    if (badLink || kinds.empty()) {
        std::fprintf(stderr, "--link takes smpp, http, ucp and cimd, separated by commas\n");
        return 2;
    }
    std::printf("route_drain_bench: %lu messages over one route to a loopback sink\n", count);
    std::printf("%-10s %-9s %14s %14s %14s %16s\n", "link", "queue", "drain msg/s", "sending msg/s",
                "store create/s", "store consume/s");
    std::string work = base + "/route-drain-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = work + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    int status = 0;
    std::vector<Link> links;
    for (const LinkKind kind : kinds) {
        switch (kind) {
            case LinkKind::kSmpp:
                for (const unsigned window : smppWindows) {
                    links.push_back(Link{kind, window});
                }
                break;
            case LinkKind::kHttp:
                links.push_back(Link{kind, 0, 1});
                links.push_back(Link{kind, 0, 4});
                break;
            case LinkKind::kUcp:
                for (const unsigned window : ucpWindows) {
                    links.push_back(Link{kind, window});
                }
                break;
            case LinkKind::kCimd:
                links.push_back(Link{kind});
                break;
        }
    }
    for (const Link& link : links) {
        for (const Layout& layout : layouts) {
            DrainResult r;
            switch (link.kind) {
                case LinkKind::kHttp:
                    r = RunLink<bench::LoopbackHttpSmsc>(home, link, layout, count);
                    break;
                case LinkKind::kUcp:
                    r = RunLink<bench::UcpSimulatorSink>(home, link, layout, count);
                    break;
                case LinkKind::kCimd:
                    r = RunLink<bench::CimdSimulatorSink>(home, link, layout, count);
                    break;
                default:
                    r = RunLink<bench::LoopbackSmsc>(home, link, layout, count);
                    break;
            }
            if (!r.complete) {
                std::printf("%-10s %-9s %14s\n", link.Label().c_str(), layout.label, "incomplete");
                status = 1;
                continue;
            }
            std::printf("%-10s %-9s %14.0f %14.0f %14.0f %16.0f\n", link.Label().c_str(),
                        layout.label, Rate(count, r.totalSeconds), Rate(count, r.sendSeconds),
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
