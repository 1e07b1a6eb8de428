// Windowed submission through libpdulink's exported calls to a loopback SMSC, printed as
// submissions per second for windows 1, 10 and 100, beside the node-smpp client/server pair on
// the same machine when node and the test peers are installed (tests/peers).
//
// The SMSC is the small C++ sink of loopback_smsc.h: it cuts the stream with the library's framer
// and answers every submit_sm at once, writing the answers to one read in one send, so it is not
// what limits the figure. The client side is what the gateway's route thread does: keep up to
// WINDOW records outstanding with SMPPSubmitMessageAsync and let SMPPYield (time-out 0) match the
// responses. Message-id tracking is off unless --track is given (it adds a database write per
// message, which the route drain benchmark measures).
//
// Usage: smpp_window_bench [--count N] [--window W] [--track]   (--window: that size only)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopback_smsc.h"
#include "smpp/pdulink.h"

namespace {

using namespace msgrelay::smpp;
using Clock = std::chrono::steady_clock;

constexpr const char* kSection = "SMPP - bench";

bool Complete(const SmppPendingSubmit& record) {
    return __atomic_load_n(&record.complete, __ATOMIC_ACQUIRE) != 0;
}

// Submissions per second with `window` outstanding; -1 on a failure.
double RunWindow(int window, int count) {
    msgrelay::bench::LoopbackSmsc smsc;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (SMPPConnect(fd, kSection, "127.0.0.1", smsc.Port()) != 0 ||
        SMPPBind(fd, nullptr, kSection, 0x34, PDULINK_BIND_TRANSCEIVER, "bench", "bench", "") !=
            0) {
        std::fprintf(stderr, "connect or bind failed\n");
        close(fd);
        return -1;
    }
    // The socket options of the gateway's route thread without SMPPNoDelay: Nagle stays on and
    // the send buffer is 16384 bytes.
    int sendBuffer = 16384;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    int receiveBuffer = 32768;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    std::vector<SmppPendingSubmit> slots(static_cast<size_t>(window));
    std::vector<bool> busy(slots.size(), false);
    int sent = 0;
    int done = 0;
    int failed = 0;
    const auto started = Clock::now();
    while (done < count) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (busy[i] && Complete(slots[i])) {
                busy[i] = false;
                ++done;
                failed += slots[i].status != 0;
            }
            if (!busy[i] && sent < count) {
                SmppPendingSubmit& record = slots[i];
                record = SmppPendingSubmit{};
                std::snprintf(record.section, sizeof record.section, "%s", kSection);
                std::snprintf(record.gatewayMessageId, sizeof record.gatewayMessageId, "B%d", sent);
                record.timeoutSeconds = 120;
                const int result = SMPPSubmitMessageAsync(
                    fd, nullptr, kSection, 0, "447700900001", "447700900002", 0, 0, "",
                    "benchmark message", 0, 0, "", "", "", &record);
                if (result != 0) {
                    std::fprintf(stderr, "submit failed: %s\n", SMPPErrorText(result));
                    close(fd);
                    return -1;
                }
                busy[i] = true;
                ++sent;
            }
        }
        int linkError = 0;
        SMPPYield(fd, nullptr, kSection, 0, 0, &linkError);
        if (linkError != 0) {
            std::fprintf(stderr, "link lost\n");
            close(fd);
            return -1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    SMPPUnbind(fd, nullptr, kSection, 0);
    close(fd);
    if (failed != 0) {
        std::fprintf(stderr, "%d submissions failed\n", failed);
    }
    return count / seconds;
}

// The node-smpp pair's figure, or -1 when node or the peers are not installed.
double NodeFigure(const std::filesystem::path& peers, int window, int count) {
    if (!std::filesystem::exists(peers / "node_modules" / "smpp")) {
        return -1;
    }
    const std::string command = "node '" + (peers / "smpp_pair_bench.mjs").string() +
                                "' --window " + std::to_string(window) + " --count " +
                                std::to_string(count) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char line[256] = "";
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    const char* rate = got ? std::strstr(line, "\"per_second\":") : nullptr;
    return rate == nullptr ? -1 : std::atof(rate + std::strlen("\"per_second\":"));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200000;
    int onlyWindow = 0;
    bool track = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            onlyWindow = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--track") == 0) {
            track = true;
        } else {
            std::fprintf(stderr, "usage: %s [--count N] [--window W] [--track]\n", argv[0]);
            return 2;
        }
    }
    // A private settings home: no debug log, tracking as asked.
    char home[] = "/tmp/msgrelay-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("MSGRELAY_HOME", home, 1);
    const std::string ini = std::string(home) + "/SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fprintf(f,
                     "[SMSGW]\r\nDebug=No\r\nTrackSMPPReceipts=%s\r\n"
                     "TrackSMPPReceiptsAlways=%s\r\n",
                     track ? "Yes" : "No", track ? "Yes" : "No");
        std::fclose(f);
    }

    const std::filesystem::path peers =
        std::filesystem::path(MSGRELAY_SOURCE_DIR) / "tests" / "peers";
    std::printf("windowed submission over loopback, %d messages per window size%s\n", count,
                track ? ", message ids tracked" : "");
    std::printf("%8s %16s %16s\n", "window", "pdulink /s", "node-smpp /s");
    for (const int window : {1, 10, 100}) {
        if (onlyWindow != 0 && window != onlyWindow) {
            continue;
        }
        const double ours = RunWindow(window, count);
        const double node = NodeFigure(peers, window, std::min(count, 50000));
        std::printf("%8d %16.0f ", window, ours);
        if (node > 0) {
            std::printf("%16.0f\n", node);
        } else {
            std::printf("%16s\n", "n/a");
        }
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
    return 0;
}
