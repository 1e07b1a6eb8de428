// The listening half of the benchmarks' loopback peers: a socket on 127.0.0.1 with a port of
// its own, a thread accepting, and a thread per connection running the owner's `serve`. The
// destructor shuts every connection down, joins the threads and closes the descriptors, so an
// owner declares its LoopbackListener as its last member: the threads use the owner's members.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace msgrelay::bench {

class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int fd)> serve, int backlog = 16)
        : serve_(std::move(serve)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, backlog) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~LoopbackListener() {
        stopping_.store(true);
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const int fd : connections_) {
                shutdown(fd, SHUT_RDWR);
            }
        }
        for (std::thread& t : servers_) {
            t.join();
        }
        for (const int fd : connections_) {
            close(fd);
        }
        close(listener_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const { return port_; }

private:
    void Accept() {
        while (!stopping_.load()) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(fd);
            servers_.emplace_back([this, fd] { serve_(fd); });
        }
    }

    std::function<void(int fd)> serve_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards connections_ and servers_
    std::vector<int> connections_;
    std::vector<std::thread> servers_;
    std::thread acceptor_;
};

}  // namespace msgrelay::bench
