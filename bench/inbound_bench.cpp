// Inbound messages and receipts through one SMPP route's receiver (or --receivers R of them): a
// loopback SMSC pushes N deliver_sm (100,000 by default) into the real msgrelay, half of them
// plain messages and half delivery receipts for messages the gateway submitted earlier (their
// SMSC ids are put into the message-id store before the gateway starts). The gateway matches
// each receipt to its own message id, writes the inbound files, and its inbound threads deal
// with them. No two-way command takes the messages, so each ends in the inbound archive. The
// receipts are run twice, once for each end a matched receipt can have:
//   - archive: the account that submitted the messages does not receive messages, so the
//     receipt is written to the inbound directory, routed by the receipt thread, and archived;
//   - account: the account receives (RECV.FLG), as an account that asked for receipts does, so
//     the receiver writes each receipt straight into the account's queue, where its client
//     (an SMPP client bound to the gateway, an application polling) takes it.
//
// Printed:
//   - acknowledged messages per second: from the first deliver_sm to the last deliver_sm_resp;
//   - the time from the first deliver_sm until no inbound file ("*.in", "*.rec", "*.rct") is
//     left, for the messages and for the receipts;
//   - inbound files dealt with per second: every acknowledged message and receipt, divided by
//     the time until the last of them was dealt with;
//   - receipts matched per second: receipts found in the archive (or the account's queue) with
//     the gateway's own id in place of the SMSC's, divided by the time until the last receipt
//     file was dealt with (was archived, or was in the account's queue);
//   - beside them, the route drain benchmark's figure (route_drain_bench, same size, WindowSize
//     100, queue at the top of Q/) on the same machine: what the receipt path has to keep up
//     with.
//
// Usage: inbound_bench [--messages N] [--window W] [--receivers R] [--async T]
//                      [--receipts-to archive|account|both] [--no-drain] [--dir DIRECTORY]
//   --window    deliver_sm the SMSC keeps unacknowledged per receiver session (default 10)
//   --receivers the route's ReceiverCount; the SMSC spreads the deliveries over them (default 1)
//   --async     the receivers queue what they read (AsyncReceiveMessages, the route's
//               WindowSize 100) for T threads of the route to store and answer
//   --receipts-to  which end the matched receipts have (default both: two runs)
//   --no-drain  do not run the route drain benchmark beside it
//   --dir       where the data directory is made (default $TMPDIR or /tmp); removed afterwards
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "delivering_smsc.h"
#include "gateway_child.h"
#include "platform/files.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"

extern char** environ;

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Handset(unsigned long i) {
    return "+4477009" + std::to_string(10000 + i % 90000);
}
std::string SmscId(unsigned long i) {
    return "S" + std::to_string(i);
}
constexpr const char* kGatewayIdPrefix = "BENCHGW";
std::string GatewayId(unsigned long i) {
    return kGatewayIdPrefix + std::to_string(i);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Even numbers are messages from a handset to the service number, odd numbers receipts for
// the message the gateway sent that handset, as an SMSC writes them (esm_class 0x04, the
// receipt text, receipted_message_id and message_state).
std::vector<uint8_t> Delivery(unsigned long i) {
    using namespace smpp;
    Pdu pdu;
    pdu.header.command_id = command::kDeliverSm;
    pdu.header.sequence_number = 1;
    pdu.source_addr = Handset(i);
    pdu.source_addr_ton = 1;
    pdu.destination_addr = "12345";
    if (i % 2 == 0) {
        pdu.short_message = Bytes("Inbound benchmark message number " + std::to_string(i));
    } else {
        pdu.esm_class = 0x04;
        pdu.short_message = Bytes("id:" + SmscId(i) +
                                  " sub:001 dlvrd:001 submit date:2612131400 done "
                                  "date:2612131401 stat:DELIVRD err:000 text:Drain benchmark");
        std::vector<uint8_t> id = Bytes(SmscId(i));
        id.push_back(0);
        pdu.tlvs.push_back({tag::kReceiptedMessageId, id});
        pdu.tlvs.push_back({tag::kMessageState, {2}});  // DELIVERED
    }
    EncodeResult encoded = Encode(pdu);
    if (encoded.status != status::kOk) {
        std::fprintf(stderr, "cannot encode deliver_sm %lu\n", i);
        std::exit(1);
    }
    return std::move(encoded.bytes);
}

// Records, as the route thread does for every accepted submission, the SMSC id of each message
// the receipts report on, then writes the store out so the gateway finds it.
double FillMessageIds(const std::string& route, unsigned long count) {
    const auto started = Clock::now();
    for (unsigned long i = 1; i < count; i += 2) {
        if (SMSCMessageIdAdd(route.c_str(), SmscId(i).c_str(), GatewayId(i).c_str(), "bench",
                             "12345", Handset(i).c_str()) == 0) {
            std::fprintf(stderr, "cannot record message id %lu\n", i);
            return -1;
        }
    }
    SMSCMessageIdCloseAll();
    return Seconds(Clock::now() - started);
}

bool HasExtension(const std::string& name, const char* extension) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, extension) == 0;
}

// Inbound files still waiting under the inbound directory (the archive left out).
struct Waiting {
    unsigned long messages = 0;  // "*.in"
    unsigned long receipts = 0;  // "*.rec", "*.rct"
};
Waiting CountWaiting(const std::string& dir) {
    Waiting waiting;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec)) {
            if (strcasecmp(name.c_str(), "ARCHIVE") == 0) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (HasExtension(name, "in")) {
            ++waiting.messages;
        } else if (HasExtension(name, "rec") || HasExtension(name, "rct")) {
            ++waiting.receipts;
        }
    }
    return waiting;
}

// Archived receipts that carry the gateway's own id: the receipts that were matched.
unsigned long CountMatched(const std::string& archive) {
    const std::string key = std::string("ReceiptMessageId=") + kGatewayIdPrefix;
    unsigned long matched = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(archive, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (text.find(key) != std::string::npos) {
            ++matched;
        }
    }
    return matched;
}

struct InboundResult {
    bool complete = false;
    uint64_t acknowledged = 0;
    uint64_t refused = 0;
    double ackSeconds = -1;       // first deliver_sm to last deliver_sm_resp
    double messagesSeconds = -1;  // first deliver_sm to no "*.in" left
    double receiptsSeconds = -1;  // first deliver_sm to every receipt at its end
    unsigned long matched = 0;
};

// Regular files under `dir` (none when it does not exist).
unsigned long CountFiles(const std::string& dir) {
    unsigned long files = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        files += it->is_regular_file(ec) ? 1 : 0;
    }
    return files;
}

InboundResult RunInbound(const std::string& home, unsigned long count, unsigned window,
                         unsigned receivers, unsigned asyncThreads, bool accountReceives) {
    InboundResult result;
    std::vector<std::vector<uint8_t>> deliveries;
    deliveries.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        deliveries.push_back(Delivery(i));
    }
    bench::DeliveringSmsc smsc(std::move(deliveries), window, receivers);
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        const std::string asyncGateway = asyncThreads > 0
                                             ? "AsyncReceiveMessages=Yes\r\nAsyncCallbackThreads=" +
                                                   std::to_string(asyncThreads) + "\r\n"
                                             : "";
        std::fprintf(f,
                     "[SMSGW]\r\nModem1=%s\r\nReceiveSMS=Yes\r\n%s[%s]\r\nUserName=bench\r\n"
                     "Password=bench\r\nTransmitterCount=1\r\nReceiverCount=%u\r\n%s",
                     route.c_str(), asyncGateway.c_str(), route.c_str(), receivers,
                     asyncThreads > 0 ? "WindowSize=100\r\n" : "");
        std::fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();
    const std::string accountQueue = UserQueueDirectory("bench").value_or("");
    if (accountReceives) {
        const std::string account = UserDirectory("bench").value_or("");
        std::error_code ec;
        fs::create_directories(account, ec);
        std::ofstream(account + "RECV.FLG").put('1');
        if (ec || !fs::exists(account + "RECV.FLG")) {
            std::fprintf(stderr, "cannot make the receiving account in %s\n", account.c_str());
            return result;
        }
    }
    const double idSeconds = FillMessageIds(route, count);
    if (idSeconds < 0) {
        return result;
    }
    std::printf("message-id store: %lu ids recorded in %.1f s\n", count / 2, idSeconds);

    const std::string instance = "msgrelay-inbound-bench-" + std::to_string(getpid());
    const pid_t pid = bench::StartGateway(home, instance, home + "gateway.out");
    if (pid <= 0) {
        return result;
    }
    // Acknowledgements: wait while they progress.
    uint64_t last = 0;
    auto lastProgress = Clock::now();
    auto lastReport = Clock::now();
    while (smsc.Acknowledged() + smsc.Refused() < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint64_t now = smsc.Acknowledged() + smsc.Refused();
        if (now != last) {
            last = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(120)) {
            std::fprintf(stderr, "no acknowledgement for 120 s at %llu of %lu\n",
                         static_cast<unsigned long long>(now), count);
            break;
        }
        if (Clock::now() - lastReport > std::chrono::seconds(10)) {
            lastReport = Clock::now();
            std::fprintf(stderr, "  %llu of %lu acknowledged\n",
                         static_cast<unsigned long long>(now), count);
        }
    }
    result.acknowledged = smsc.Acknowledged();
    result.refused = smsc.Refused();
    const Clock::time_point first = smsc.FirstSend();
    result.ackSeconds = Seconds(smsc.LastAnswer() - first);

    // Inbound files: wait while they are dealt with.
    const std::string inbound = InboundSmsDirectory();
    Waiting previous = CountWaiting(inbound);
    lastProgress = Clock::now();
    lastReport = Clock::now();
    for (;;) {
        Waiting waiting = CountWaiting(inbound);
        if (accountReceives && CountFiles(accountQueue) < count / 2) {
            ++waiting.receipts;  // not all of them in the account's queue yet
        }
        const auto now = Clock::now();
        if (waiting.messages == 0 && result.messagesSeconds < 0) {
            result.messagesSeconds = Seconds(now - first);
        }
        if (waiting.receipts == 0 && result.receiptsSeconds < 0) {
            result.receiptsSeconds = Seconds(now - first);
        }
        if (waiting.messages == 0 && waiting.receipts == 0) {
            break;
        }
        if (waiting.messages != previous.messages || waiting.receipts != previous.receipts) {
            previous = waiting;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(120)) {
            std::fprintf(stderr,
                         "inbound files not dealt with for 120 s: %lu messages, %lu "
                         "receipts\n",
                         waiting.messages, waiting.receipts);
            break;
        }
        if (now - lastReport > std::chrono::seconds(10)) {
            lastReport = now;
            std::fprintf(stderr, "  waiting: %lu messages, %lu receipts\n", waiting.messages,
                         waiting.receipts);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bench::StopGateway(pid);
    shm_unlink(("/" + instance).c_str());
    result.matched = CountMatched(accountReceives ? accountQueue : inbound + "ARCHIVE/");
    result.complete = result.acknowledged == count && result.messagesSeconds >= 0 &&
                      result.receiptsSeconds >= 0 && result.matched == count / 2;
    return result;
}

// Runs route_drain_bench with the same size, WindowSize 100 and the queue at the top of Q/, and
// returns its "drain msg/s" figure (0 when it could not run).
double RunRouteDrain(unsigned long count, const std::string& base) {
    const std::string countText = std::to_string(count);
    std::string binary = ROUTE_DRAIN_BENCH;
    std::vector<std::string> args = {binary, "--count",  countText, "--link", "smpp", "--window",
                                     "100",  "--layout", "top",     "--dir",  base};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", binary.c_str(), std::strerror(rc));
        return 0;
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The result line: "smpp/" and the window, queue label ("top"), then drain msg/s.
    double rate = 0;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        unsigned window = 0;
        char label[16] = {};
        double drain = 0;
        if (std::sscanf(output.substr(start, end - start).c_str(), "smpp/%u %15s %lf", &window,
                        label, &drain) == 3 &&
            std::strcmp(label, "top") == 0) {
            rate = drain;
        }
        start = end + 1;
    }
    return rate;
}

double Rate(double count, double seconds) {
    return seconds > 0 ? count / seconds : 0;
}

// What the file system alone costs per inbound message on this machine: the two file
// operations every message that ends in the archive needs, done here on their own with the
// calls the gateway makes (a file created whole under its name, then moved into the archive),
// `files` times in a directory under `base`. Microseconds per file for each; negative when the
// directory could not be used.
struct FileFloor {
    double createMicros = -1;
    double archiveMicros = -1;
};
FileFloor MeasureFileFloor(const std::string& base, unsigned files) {
    FileFloor floor;
    std::string work = base + "/inbound-floor-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        return floor;
    }
    const std::string archive = work + "/ARCHIVE";
    const std::string text(400, 'x');  // about the size of an inbound file
    std::error_code ec;
    fs::create_directory(archive, ec);
    auto started = Clock::now();
    unsigned made = 0;
    for (unsigned i = 0; i < files && !ec; ++i) {
        made += platform::CreateFileAtomically(work, std::to_string(i) + ".in", text) == 0;
    }
    const double create = Seconds(Clock::now() - started);
    started = Clock::now();
    unsigned moved = 0;
    for (unsigned i = 0; i < files && !ec; ++i) {
        const std::string name = std::to_string(i);
        moved += platform::MoveFileNoReplace(work + "/" + name + ".in",
                                             archive + "/" + name + ".SMS") == 0;
    }
    const double archiveSeconds = Seconds(Clock::now() - started);
    fs::remove_all(work, ec);
    if (made == files && moved == files) {
        floor.createMicros = create / files * 1e6;
        floor.archiveMicros = archiveSeconds / files * 1e6;
    }
    return floor;
}

// One run with the receipts going to `where`: prints its figures and returns the receipts
// matched per second (0 for a run that did not complete).
double RunAndPrint(const std::string& base, unsigned long count, unsigned window,
                   unsigned receivers, unsigned asyncThreads, bool accountReceives) {
    std::printf("-- receipts to %s\n", accountReceives
                                           ? "the account's queue (the account receives)"
                                           : "the inbound archive (no one takes them)");
    std::string work = base + "/inbound-bench-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 0;
    }
    const std::string home = work + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    const InboundResult r =
        RunInbound(home, count, window, receivers, asyncThreads, accountReceives);
    std::fflush(stdout);
    std::filesystem::remove_all(work);

    std::printf("acknowledged:        %llu (%llu refused) at %.0f msg/s\n",
                static_cast<unsigned long long>(r.acknowledged),
                static_cast<unsigned long long>(r.refused), Rate(r.acknowledged, r.ackSeconds));
    std::printf("messages dealt with: %.1f s after the first deliver_sm\n", r.messagesSeconds);
    std::printf("receipts dealt with: %.1f s after the first deliver_sm\n", r.receiptsSeconds);
    std::printf(
        "inbound files dealt with: %.0f files/s (messages and receipts)\n",
        Rate(static_cast<double>(r.acknowledged), std::max(r.messagesSeconds, r.receiptsSeconds)));
    const double receiptRate = Rate(r.matched, r.receiptsSeconds);
    std::printf("receipts matched:    %lu of %lu at %.0f receipts/s\n", r.matched, count / 2,
                receiptRate);
    if (!r.complete) {
        std::printf("incomplete run\n");
        return 0;
    }
    return receiptRate;
}

int Main(int argc, char** argv) {
    unsigned long count = 100000;
    unsigned window = 10;
    unsigned receivers = 1;
    unsigned asyncThreads = 0;
    bool drain = true;
    bool toArchive = true;
    bool toAccount = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--messages" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--window" && i + 1 < argc) {
            window = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--receivers" && i + 1 < argc) {
            receivers = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--async" && i + 1 < argc) {
            asyncThreads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--receipts-to" &&
                   (value == "archive" || value == "account" || value == "both")) {
            toArchive = value != "account";
            toAccount = value != "archive";
            ++i;
        } else if (arg == "--no-drain") {
            drain = false;
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--messages N] [--window W] [--receivers R] [--async T] "
                         "[--receipts-to archive|account|both] [--no-drain] [--dir DIRECTORY]\n",
                         argv[0]);
            return 2;
        }
    }
    if (count < 2 || window == 0 || receivers == 0) {
        std::fprintf(stderr, "--messages needs N > 1, --window W > 0 and --receivers R > 0\n");
        return 2;
    }
    std::printf(
        "inbound_bench: %lu deliver_sm (%lu receipts) over %u receiver session(s) of one "
        "SMPP route, window %u%s\n",
        count, count / 2, receivers, window,
        asyncThreads > 0
            ? (", receive queue with " + std::to_string(asyncThreads) + " thread(s)").c_str()
            : "");
    bool complete = true;
    double archiveRate = 0;
    double accountRate = 0;
    if (toArchive) {
        archiveRate = RunAndPrint(base, count, window, receivers, asyncThreads, false);
        complete = complete && archiveRate > 0;
    }
    if (toAccount) {
        accountRate = RunAndPrint(base, count, window, receivers, asyncThreads, true);
        complete = complete && accountRate > 0;
    }
    const FileFloor floor = MeasureFileFloor(base, 20000);
    if (floor.createMicros > 0) {
        std::printf(
            "-- file system alone: create %.1f us + archive %.1f us per inbound file: at most "
            "%.0f archived inbound files/s per core, before any other work\n",
            floor.createMicros, floor.archiveMicros,
            1e6 / (floor.createMicros + floor.archiveMicros));
    }
    if (drain) {
        std::fflush(stdout);
        const double drainRate = RunRouteDrain(count, base);
        if (drainRate > 0) {
            std::printf(
                "-- route drain (route_drain_bench --count %lu --window 100 --layout top): "
                "%.0f msg/s\n",
                count, drainRate);
            const auto verdict = [drainRate](const char* where, double rate) {
                std::printf(
                    "receipt path keeps up with the outbound drain, receipts to %s: %s (%.2f "
                    "receipts per drained message)\n",
                    where, rate >= drainRate ? "yes" : "NO", rate / drainRate);
            };
            if (toArchive) {
                verdict("the archive", archiveRate);
            }
            if (toAccount) {
                verdict("the account", accountRate);
            }
        } else {
            std::printf("route drain: could not run %s\n", ROUTE_DRAIN_BENCH);
        }
    }
    return complete ? 0 : 1;
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    return msgrelay::Main(argc, argv);
}
