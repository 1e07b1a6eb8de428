// Memory the web server spends on idle keep-alive connections: opens N connections (default
// 1,000) to 127.0.0.1:PORT, sends one request on each and reads its answer, then holds them all
// open while it reads the server process's resident memory (VmRSS of /proc/PID/status) and
// prints the growth per connection.
// Usage: http_idle_connections PORT PID [N] [PATH]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long RssKiB(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

long Threads(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stol(line.substr(8));
        }
    }
    return -1;
}

int Connect(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT PID [N] [PATH]\n", argv[0]);
        return 2;
    }
    const unsigned port = static_cast<unsigned>(atoi(argv[1]));
    const std::string pid = argv[2];
    const int count = argc > 3 ? atoi(argv[3]) : 1000;
    const std::string path = argc > 4 ? argv[4] : "/index.htm";

    // One connection first, so the first thread's start-up is not counted against the rest.
    const int warm = Connect(port);
    if (warm < 0 || !Exchange(warm, path)) {
        fprintf(stderr, "the server does not answer on port %u\n", port);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = RssKiB(pid);
    const long threadsBefore = Threads(pid);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = Connect(port);
        if (fd < 0 || !Exchange(fd, path)) {
            fprintf(stderr, "connection %d failed\n", i + 1);
            break;
        }
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = RssKiB(pid);
    const long threadsAfter = Threads(pid);
    printf("idle keep-alive connections: %zu held (server threads %ld -> %ld)\n", fds.size(),
           threadsBefore, threadsAfter);
    printf("server resident memory: %ld KiB -> %ld KiB\n", before, after);
    if (!fds.empty()) {
        printf("memory per idle connection: %.1f KiB (thread, its touched stack and buffers)\n",
               static_cast<double>(after - before) / static_cast<double>(fds.size()));
    }
    for (const int fd : fds) {
        close(fd);
    }
    close(warm);
    return 0;
}
