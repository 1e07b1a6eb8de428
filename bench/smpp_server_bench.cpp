// The SMPP server's ingest and its way out: the real msgrelay with one account and one SMPP
// route to a loopback C++ SMSC (loopback_smsc.h). A C++ client in this program binds N sessions
// as that account and submits 200,000 messages (--count) with a window of 100 per session
// (--window), the sessions sharing the count. It prints:
//   - submit_sm_resp per second over all sessions, and the latency from a submit_sm's send to
//     its response (p50, p99);
//   - the time until every message has reached the SMSC through the route (SMPP in, SMPP out);
//   - beside them, the store's own create rate (CreateQueueFile of the same number of files in
//     this process) and the ingest's share of it: every acknowledged message is a queue file
//     written before its response, so the store's rate is the ingest's floor.
//
//   smpp_server_bench [--count N] [--sessions S] [--window W]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_admin.h"
#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "gateway_child.h"
#include "loopback_smsc.h"
#include "store/queue_create.h"

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Writes most significant byte first, as SMPP requires: 0x12345678 becomes 12 34 56 78.
void PutU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}
uint32_t GetU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// Builds the 16-byte SMPP header with command_status 0 in front of the body. command_length counts
// the header too, so a 20-byte body gives 36.
std::string Pdu(uint32_t id, uint32_t sequence, const std::string& body) {
    std::string pdu;
    PutU32(pdu, static_cast<uint32_t>(16 + body.size()));
    PutU32(pdu, id);
    PutU32(pdu, 0);
    PutU32(pdu, sequence);
    return pdu + body;
}
// Follows the SMPP submit_sm order: empty service_type, then ton, npi and address for the source
// and then for the destination. The destination is "4477" plus 10000000 + index % 9000000, which
// is always eight digits, so numbers repeat only after 9,000,000 messages.
std::string Submit(uint32_t sequence, unsigned long index) {
    const std::string text = "Benchmark message number " + std::to_string(index);
    std::string body = std::string(1, '\0') + '\x01' + '\x01' + "447700900001" + '\0' + '\x01' +
                       '\x01' + "4477" + std::to_string(10000000 + index % 9000000) + '\0';
    // Three single bytes, two empty C-strings for the schedule and validity times, then four more
    // bytes before sm_length. sm_length is one byte, so the text must stay under 256 bytes.
    body += std::string(3, '\0') + std::string(2, '\0') + std::string(4, '\0');
    body += static_cast<char>(text.size());
    return Pdu(0x00000004, sequence, body + text);
}

// Makes up to 300 attempts 100 ms apart, about 30 s, while the gateway is still starting. Each
// attempt uses a fresh socket because a failed connect is not retried on the same fd. TCP_NODELAY
// sends each batch without waiting.
int Connect(unsigned port) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// answered counts responses with status 0 and refused counts the others. latencyUs has one entry
// per response, whatever its status.
struct SessionResult {
    unsigned long answered = 0;
    unsigned long refused = 0;
    std::vector<uint32_t> latencyUs;
    bool failed = false;
};

// One client session: bind_transmitter, then `count` submit_sm with at most `window`
// outstanding. Latencies are kept per response.
void RunSession(unsigned port, unsigned long first, unsigned long count, unsigned window,
                SessionResult* result) {
    const int fd = Connect(port);
    if (fd < 0) {
        result->failed = true;
        return;
    }
    // The bind body holds system_id, password, an empty system_type, the interface version byte,
    // two zero address bytes and an empty address_range. The bind uses sequence 1 and submits
    // start at 2, so the two never share a sequence number.
    const std::string bind = Pdu(0x00000002, 1,
                                 std::string("bench") + '\0' + "bench" + '\0' + '\0' + '\x34' +
                                     std::string(2, '\0') + '\0');
    send(fd, bind.data(), bind.size(), MSG_NOSIGNAL);
    // Indexed by sent, which is sequence - 2; only the first count entries are used.
    std::vector<Clock::time_point> sentAt(count + 2);
    std::string in;
    bool bound = false;
    unsigned long sent = 0;
    uint8_t buffer[65536];
    const auto deadline = Clock::now() + std::chrono::minutes(30);
    // Runs until every submit has a response, the 30-minute deadline passes or a failure breaks
    // out.
    while (result->answered + result->refused < count && Clock::now() < deadline) {
        std::string out;
        // Nothing is sent before the bind is answered. After that, submits are added while fewer
        // than window are unanswered, and they all go out in one send.
        while (bound && sent < count && sent - (result->answered + result->refused) < window) {
            const uint32_t sequence = static_cast<uint32_t>(sent + 2);
            out += Submit(sequence, first + sent);
            sentAt[sent] = Clock::now();
            ++sent;
        }
        if (!out.empty() && send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
            result->failed = true;
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        // A one-second timeout returns to the loop head, so the deadline is still checked when the
        // server goes quiet.
        if (poll(&entry, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            result->failed = true;
            break;
        }
        in.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        size_t at = 0;
        // A PDU is handled only when its header and its whole declared length are buffered; a
        // partial one waits for the next recv.
        while (in.size() - at >= 16) {
            const auto* p = reinterpret_cast<const uint8_t*>(in.data() + at);
            const uint32_t length = GetU32(p);
            if (in.size() - at < length) {
                break;
            }
            const uint32_t id = GetU32(p + 4);
            const uint32_t status = GetU32(p + 8);
            const uint32_t sequence = GetU32(p + 12);
            // A response id is the request id with the high bit set. A refused bind marks the
            // session failed, and the loop ends after this buffer is parsed.
            if (id == 0x80000002) {
                bound = status == 0;
                if (!bound) {
                    std::fprintf(stderr, "bind refused: %u\n", status);
                    result->failed = true;
                }
            } else if (id == 0x80000004 && sequence >= 2 && sequence - 2 < count) {
                result->latencyUs.push_back(static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                          sentAt[sequence - 2])
                        .count()));
                (status == 0 ? result->answered : result->refused) += 1;
            }
            at += length;
        }
        // Drops the parsed PDUs and keeps any partial PDU at the front of the buffer.
        in.erase(0, at);
        if (result->failed) {
            break;
        }
    }
    close(fd);
}

// The store's create rate for `count` files of a submission's size, in files per second.
double StoreCreateRate(const std::string& home, unsigned long count) {
    const std::string dir = home + "storebench/";
    CreateDirectoryTree(dir);
    const std::string content =
        "[SMS]\r\nSubmittedBy=127.0.0.1\r\nSubmitUser=bench\r\nSender=+447700900001\r\n"
        "PhoneNumber=+447712345678\r\nData=Benchmark message number 123456\r\npid=00\r\n"
        "dcs=00\r\nBinary=0\r\n";
    const auto started = Clock::now();
    std::string path;
    for (unsigned long i = 0; i < count; ++i) {
        if (!CreateQueueFile(dir, "req", content, &path)) {
            return -1;
        }
    }
    const double rate = count / Seconds(Clock::now() - started);
    std::filesystem::remove_all(dir);
    return rate;
}

// Binding to port 0 lets the kernel choose a port, which is read back before the socket is closed.
unsigned FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    using namespace msgrelay;
    unsigned long count = 200000;
    unsigned sessions = 4;
    unsigned window = 100;
    // Arguments are read in pairs and unknown flags are ignored. sessions and window are at least
    // 1, but count is not clamped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
        if (flag == "--count") count = value;
        else if (flag == "--sessions") sessions = static_cast<unsigned>(std::max(1UL, value));
        else if (flag == "--window") window = static_cast<unsigned>(std::max(1UL, value));
    }

    char templ[] = "/tmp/msgrelay-smppsrv-bench-XXXXXX";
    // The trailing slash lets other paths be formed by appending, as StoreCreateRate does with
    // "storebench/".
    const std::string home = std::string(mkdtemp(templ)) + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    bench::LoopbackSmsc smsc;
    const unsigned port = FreePort();
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    const std::string ini = home + "SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        // The per-user connection limit is set to the session count so that every session can
        // bind. A second free port goes to the web server, and Modem1 names the route whose
        // section holds the loopback SMSC's login.
        std::fprintf(f,
                     "[SMSGW]\r\nSMPPPort=%u\r\nSMPPServerMaxConnectionsPerUser=%u\r\n"
                     "WebPort=%u\r\nModem1=%s\r\n[%s]\r\nUserName=bench\r\nPassword=bench\r\n"
                     "TransmitterCount=1\r\nReceiverCount=0\r\nWindowSize=100\r\n",
                     port, sessions, FreePort(), route.c_str(), route.c_str());
        std::fclose(f);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();
    // The account is created before the gateway starts.
    if (accounts::AddAccount("bench", "bench", {true, false}) != accounts::AccountResult::kOk) {
        std::fprintf(stderr, "cannot add the account\n");
        return 1;
    }

    // The pid in the name keeps runs apart, and the same name with a leading "/" is unlinked after
    // the gateway stops.
    const std::string instance = "msgrelay-smppsrv-bench-" + std::to_string(getpid());
    const pid_t pid = bench::StartGateway(home, instance, home + "gateway.out");
    if (pid <= 0) {
        return 1;
    }
    std::printf("SMPP server: %lu messages, %u sessions, window %u per session\n", count, sessions,
                window);
    std::vector<SessionResult> results(sessions);
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    unsigned long first = 0;
    for (unsigned s = 0; s < sessions; ++s) {
        // The remainder goes one each to the first sessions: count 10 over 4 sessions gives 3, 3,
        // 2 and 2, starting at 0, 3, 6 and 8, so message indices never overlap.
        const unsigned long share = count / sessions + (s < count % sessions ? 1 : 0);
        threads.emplace_back(RunSession, port, first, share, window, &results[s]);
        first += share;
    }
    for (auto& t : threads) {
        t.join();
    }
    // This time includes connecting and binding.
    const double ingestSeconds = Seconds(Clock::now() - started);
    std::vector<uint32_t> latencies;
    unsigned long answered = 0;
    unsigned long refused = 0;
    bool failed = false;
    for (const SessionResult& r : results) {
        answered += r.answered;
        refused += r.refused;
        failed = failed || r.failed;
        latencies.insert(latencies.end(), r.latencyUs.begin(), r.latencyUs.end());
    }
    std::sort(latencies.begin(), latencies.end());
    // Takes the entry at floor(p × n), clamped to the last one, and converts µs to ms. For n =
    // 200,000 and p = 0.99 that is entry 198,000.
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      size_t(p * latencies.size()))] / 1000.0;
    };
    // Refused responses count toward the rate as well as accepted ones.
    const double ingestRate = (answered + refused) / ingestSeconds;
    std::printf("  submit_sm_resp:        %lu accepted, %lu refused%s in %.2f s = %.0f /s\n",
                answered, refused, failed ? " (a session failed)" : "", ingestSeconds,
                ingestRate);
    std::printf("  latency submit->resp:  p50 %.2f ms, p99 %.2f ms\n", percentile(0.50),
                percentile(0.99));

    // Every accepted message on its way through the route to the sink.
    const auto waitStart = Clock::now();
    uint64_t last = smsc.Submits();
    auto lastProgress = Clock::now();
    // Only accepted messages are awaited. The 120 s limit applies to a stall with no new submits
    // at the SMSC, not to the total wait.
    while (smsc.Submits() < answered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (smsc.Submits() != last) {
            last = smsc.Submits();
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(120)) {
            std::fprintf(stderr, "no progress for 120 s at %llu of %lu\n",
                         static_cast<unsigned long long>(last), answered);
            break;
        }
    }
    // Measured from the same start as the ingest, so this covers the sessions as well as the
    // drain.
    const double endToEnd = Seconds(Clock::now() - started);
    std::printf("  through the route:     %llu of %lu at the SMSC after %.2f s = %.0f /s end to "
                "end (%.2f s after the last response)\n",
                static_cast<unsigned long long>(smsc.Submits()), answered, endToEnd,
                smsc.Submits() / endToEnd, Seconds(Clock::now() - waitStart));
    bench::StopGateway(pid);
    shm_unlink(("/" + instance).c_str());

    // Runs after the gateway has stopped so the two do not compete, with at most 50,000 files.
    const double storeRate = StoreCreateRate(home, std::min<unsigned long>(count, 50000));
    std::printf("  store create rate:     %.0f files/s (CreateQueueFile, this process)\n",
                storeRate);
    std::printf("  ingest / store create: %.2f\n", storeRate > 0 ? ingestRate / storeRate : 0.0);
    std::filesystem::remove_all(home);
    // A failed session makes the exit status 1, even though the figures are still printed.
    return failed ? 1 : 0;
}
