// What idle connections cost the web server, and what the other clients see meanwhile: opens N
// connections (default 1,000) to 127.0.0.1:PORT, spread over source addresses 127.0.1.1,
// 127.0.1.2, ... (at most PER_ADDRESS each, default 50, below the server's per-address cap),
// either sending one request on each and reading its answer ("keepalive", the default) or
// sending nothing ("silent", a client that only holds sockets). While they are held it reads the
// server process's resident memory, threads and CPU time (/proc/PID), and times 50 normal
// requests on fresh connections from 127.0.0.2. It prints the connections held and refused
// (503 or closed at once), threads and memory per connection, the CPU the server used while the
// connections were held (a listener that spins shows here), and the latency of the normal
// requests.
// Usage: http_idle_connections PORT PID [N] [PATH] [keepalive|silent] [PER_ADDRESS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long StatusField(const std::string& pid, const std::string& name) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::stol(line.substr(name.size()));
        }
    }
    return -1;
}

// User and system CPU time of the process, in clock ticks.
long CpuTicks(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int n = 3; fields >> field && n <= 15; ++n) {
        if (n == 14 || n == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

int Connect(unsigned port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its whole answer (the page is small: one read usually holds it).
bool Exchange(int fd, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    char buffer[8192];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 &&
           std::string(buffer, static_cast<size_t>(got)).find(" 200 OK") != std::string::npos;
}

// A silent connection the server refused: it answered (503) or closed within a moment.
bool Refused(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 20) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT PID [N] [PATH] [keepalive|silent] [PER_ADDRESS]\n",
                argv[0]);
        return 2;
    }
    const unsigned port = static_cast<unsigned>(atoi(argv[1]));
    const std::string pid = argv[2];
    const int count = argc > 3 ? atoi(argv[3]) : 1000;
    const std::string path = argc > 4 ? argv[4] : "/index.htm";
    const bool silent = argc > 5 && std::string(argv[5]) == "silent";
    const int perAddress = std::max(1, argc > 6 ? atoi(argv[6]) : 50);

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    // One connection first, so the first thread's start-up is not counted against the rest.
    const int warm = Connect(port, "127.0.0.2");
    if (warm < 0 || !Exchange(warm, path)) {
        fprintf(stderr, "the server does not answer on port %u\n", port);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = StatusField(pid, "VmRSS:");
    const long threadsBefore = StatusField(pid, "Threads:");
    std::vector<int> fds;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const std::string from = "127.0.1." + std::to_string(1 + i / perAddress % 250);
        const int fd = Connect(port, from);
        if (fd < 0) {
            ++refused;
            continue;
        }
        if (silent ? Refused(fd) : !Exchange(fd, path)) {
            ++refused;
            close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = StatusField(pid, "VmRSS:");
    const long threadsAfter = StatusField(pid, "Threads:");

    // Normal requests while the connections are held; the server's CPU over the same time.
    const long ticksBefore = CpuTicks(pid);
    const auto holdStart = Clock::now();
    std::vector<double> latencies;
    int failed = 0;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        const int fd = Connect(port, "127.0.0.2");
        const bool ok = fd >= 0 && Exchange(fd, path);  // a 503 (server full) counts as failed
        if (fd >= 0) {
            close(fd);
        }
        if (!ok) {
            ++failed;
            continue;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double heldSeconds = std::chrono::duration<double>(Clock::now() - holdStart).count();
    const long ticks = CpuTicks(pid) - ticksBefore;

    printf("%s connections: %zu held, %d refused (server threads %ld -> %ld)\n",
           silent ? "silent" : "idle keep-alive", fds.size(), refused, threadsBefore, threadsAfter);
    printf("server resident memory: %ld KiB -> %ld KiB\n", before, after);
    if (!fds.empty()) {
        printf("memory per held connection: %.1f KiB (thread, its touched stack and buffers)\n",
               static_cast<double>(after - before) / static_cast<double>(fds.size()));
        printf("threads per held connection: %.2f\n",
               static_cast<double>(threadsAfter - threadsBefore) / static_cast<double>(fds.size()));
    }
    printf("server CPU while held: %.2f s over %.1f s\n",
           static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)), heldSeconds);
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        printf(
            "normal request meanwhile (connect, GET, answer): median %.2f ms, max %.2f ms, "
            "%d of 50 failed\n",
            latencies[latencies.size() / 2], latencies.back(), failed);
    } else {
        printf("normal request meanwhile: all 50 failed\n");
    }
    for (const int fd : fds) {
        close(fd);
    }
    close(warm);
    return 0;
}
