// Connection threads that wait for the next plain connection instead of ending
// (EnableThreadPool): a first-in first-out list of at most 401 waiters, each waiting up to 30
// seconds. Saves starting a thread per connection for applications that connect per request.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace msgrelay::http {

class IdleConnectionList {
public:
    static constexpr size_t kMaxWaiting = 401;
    static constexpr unsigned kWaitMs = 30000;

    // The listener: hands `socket` to the longest-waiting thread. False when none is waiting
    // (the caller starts a thread).
    bool Offer(int socket);

    // A connection thread done with its connection: waits for the next one. The socket, or -1
    // when the list is full, none came within `waitMs`, or shutdown began.
    int Wait(unsigned waitMs = kWaitMs);

    size_t Waiting();

private:
    struct Waiter {
        std::condition_variable handed;
        int socket = -1;
    };
    std::mutex mutex_;
    std::deque<Waiter*> waiters_;  // guarded by mutex_; each lives on its waiting thread's stack
};

}  // namespace msgrelay::http
