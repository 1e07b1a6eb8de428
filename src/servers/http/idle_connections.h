// Connection threads that wait for the next plain connection instead of ending
// (EnableThreadPool): a first-in first-out list of at most 401 waiters, each waiting up to 30
// seconds. Saves starting a thread per connection for applications that connect per request.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "servers/shared/connection_gate.h"

namespace msgrelay::http {

class IdleConnectionList {
public:
    static constexpr size_t kMaxWaiting = 401;
    static constexpr unsigned kWaitMs = 30000;

    // The listener: hands `socket` (with its place among the server's connections, `ticket`,
    // when given) to the longest-waiting thread. False when none is waiting (the caller starts
    // a thread, and keeps the ticket).
    bool Offer(int socket, servers::ConnectionGate::Ticket* ticket = nullptr);

    // A connection thread done with its connection: waits for the next one. The socket, or -1
    // when the list is full, none came within `waitMs`, or shutdown began; `ticket` (when given)
    // receives the socket's ticket.
    int Wait(unsigned waitMs = kWaitMs, servers::ConnectionGate::Ticket* ticket = nullptr);

    size_t Waiting();

private:
    struct Waiter {
        std::condition_variable handed;
        int socket = -1;
        servers::ConnectionGate::Ticket ticket;
    };
    std::mutex mutex_;
    std::deque<Waiter*> waiters_;  // guarded by mutex_; each lives on its waiting thread's stack
};

}  // namespace msgrelay::http
