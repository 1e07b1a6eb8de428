// A loopback HTTP SMSC for the benchmarks: it listens on 127.0.0.1, serves every connection on
// a thread of its own and answers each GET request at once with "200 OK" and a message id, the
// connection kept open (HTTP/1.1), so it is not what limits a figure. It counts the requests it
// answered.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "loopback_listener.h"

namespace msgrelay::bench {

class LoopbackHttpSmsc {
public:
    using Clock = std::chrono::steady_clock;

    LoopbackHttpSmsc() = default;
    uint16_t Port() const { return listener_.Port(); }
    uint64_t Submits() const { return requests_.load(); }
    Clock::time_point FirstSubmit() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstRequest_;
    }
    // Connections accepted: the route's start-up test of the path, then one while keep-alive
    // holds.
    uint64_t Connections() const { return connections_.load(); }

private:
    void Serve(int fd) {
        connections_.fetch_add(1);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string pending;
        char in[16384];
        for (;;) {
            const ssize_t n = recv(fd, in, sizeof in, 0);
            if (n <= 0) {
                return;
            }
            pending.append(in, static_cast<size_t>(n));
            std::string out;
            // The route sends GET requests without a body: each ends at its empty line.
            for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
                pending.erase(0, end + 4);
                const uint64_t id = requests_.fetch_add(1) + 1;
                if (id == 1) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    firstRequest_ = Clock::now();
                }
                const std::string body = "OK MessageID=" + std::to_string(id) + "\r\n";
                out += "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
            }
            for (size_t sent = 0; sent < out.size();) {
                const ssize_t w = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) {
                    return;
                }
                sent += static_cast<size_t>(w);
            }
        }
    }

    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> connections_{0};
    mutable std::mutex mutex_;  // guards firstRequest_
    Clock::time_point firstRequest_{};
    // Last: its threads use the members above.
    LoopbackListener listener_{[this](int fd) { Serve(fd); }};
};

}  // namespace msgrelay::bench
