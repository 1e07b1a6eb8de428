// The accounting pre-authorisation on a submission's path: N calls of SMSAccountingPreAuth
// (50,000 by default) to a loopback accounting service over kept connections
// (AccountingKeepAlive, the default), with 1 calling thread and with several, printing calls
// per second and the latency of one call (median and 99th percentile).
//
// The service is a small C++ server in this program (one thread per connection, one fixed
// reply), so the figures are the gateway's side: building the query, the HTTP exchange through
// libcurl on a kept connection, and reading the reply. The machine is shared: run it more than
// once and read the figures as an order of magnitude.
//
// Usage: accounting_preauth_bench [--count N] [--threads T]
//   --count    calls per run (default 50000)
//   --threads  calling threads of the second run (default 4)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounting_preauth.h"
#include "accounts/accounting_transport.h"
#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "loopback_listener.h"

namespace msgrelay {
namespace {

constexpr char kReplyBody[] = "PreAuth=Allow\r\nRouteCharge=1\r\n";
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(sizeof kReplyBody - 1) + "\r\n\r\n" + kReplyBody;

// The accounting service: answers every request head with kReply, keeping connections open.
void ServeAccounting(int fd) {
    std::string pending;
    char buffer[8192];
    while (true) {
        const long got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            pending.erase(0, end + 4);
            if (send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
        }
    }
}

struct Figures {
    double callsPerSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    unsigned failures = 0;
};

Figures Run(unsigned count, unsigned threads) {
    std::vector<std::vector<double>> latencies(threads);
    std::atomic<unsigned> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    for (unsigned t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            accounts::PreAuthRequest request;
            request.account = "bench";
            request.recipients = {"+447700900123"};
            request.messageCount = 1;
            request.submitIp = "127.0.0.1";
            request.sender = "Shop";
            request.content.data = "Your code is 123456 & valid for 10 minutes";
            accounts::PreAuthResult result;
            const unsigned calls = count / threads + (t < count % threads ? 1 : 0);
            latencies[t].reserve(calls);
            for (unsigned i = 0; i < calls; ++i) {
                const auto before = std::chrono::steady_clock::now();
                if (accounts::SMSAccountingPreAuth(request, &result) != 0 ||
                    result.RouteChargeFor(0) != "1") {
                    ++failures;
                }
                latencies[t].push_back(std::chrono::duration<double, std::micro>(
                                           std::chrono::steady_clock::now() - before)
                                           .count());
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto& part : latencies) {
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.callsPerSecond = count / seconds;
    figures.medianUs = all[all.size() / 2];
    figures.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    figures.failures = failures;
    return figures;
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    using namespace msgrelay;
    unsigned count = 50000;
    unsigned threads = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        }
    }
    if (count == 0 || threads == 0) {
        std::fprintf(stderr, "usage: accounting_preauth_bench [--count N] [--threads T]\n");
        return 2;
    }
    char pattern[] = "/tmp/preauth-bench-XXXXXX";
    const std::string home = std::string(mkdtemp(pattern)) + "/";
    setenv("MSGRELAY_HOME", home.c_str(), 1);

    bench::LoopbackListener service(ServeAccounting, 128);
    const std::string ini = home + "SMSGW.INI";
    if (FILE* file = std::fopen(ini.c_str(), "w")) {
        std::fprintf(file, "[SMSGW]\r\nSMSAccountingURL=http://127.0.0.1:%u/preauth\r\n",
                     service.Port());
        std::fclose(file);
    }
    SMSIniSetFilename(ini.c_str());
    LoadGlobalSettings();

    std::printf("accounting pre-authorisation, %u calls to a loopback service, kept connections\n",
                count);
    for (const unsigned t : {1u, threads}) {
        const Figures f = Run(count, t);
        std::printf(
            "  %2u thread%s  %9.0f calls/s   median %7.1f us   p99 %7.1f us   failures %u\n", t,
            t == 1 ? " " : "s", f.callsPerSecond, f.medianUs, f.p99Us, f.failures);
        if (t == threads) {
            break;
        }
    }
    accounts::CloseAccountingConnections();
    std::filesystem::remove_all(home);
    return 0;
}
