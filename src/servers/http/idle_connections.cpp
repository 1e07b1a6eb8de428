/*
 * Hands accepted plain sockets from the listener to connection threads parked in Wait, under one
 * mutex shared by Offer, Wait and Waiting. Offer removes the front waiter from the deque and
 * stores the socket and ticket in it before signalling, so a waiter that wakes with a socket is
 * already out of the list.
 */
#include "servers/http/idle_connections.h"

#include <algorithm>
#include <chrono>

#include "core/lifecycle.h"
#include "platform/clock.h"

namespace msgrelay::http {

bool IdleConnectionList::Offer(int socket, servers::ConnectionGate::Ticket* ticket) {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        return false;
    }
    Waiter* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->socket = socket;
    if (ticket != nullptr) {
        waiter->ticket = std::move(*ticket);
    }
    waiter->handed.notify_one();
    return true;
}

int IdleConnectionList::Wait(unsigned waitMs, servers::ConnectionGate::Ticket* ticket) {
    std::unique_lock lock(mutex_);
    if (waiters_.size() >= kMaxWaiting || ShutdownRequested()) {
        return -1;
    }
    Waiter waiter;
    waiters_.push_back(&waiter);
    const uint64_t until = platform::MonotonicMs() + waitMs;
    // Short steps: the shutdown flag is looked at at least once a second.
    while (waiter.socket < 0 && !ShutdownRequested() && platform::MonotonicMs() < until) {
        // Each wait lasts at most a second or the time left. `until - min(until, now)` keeps the
        // subtraction from wrapping once the deadline has passed.
        waiter.handed.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(
                                         1000, until - std::min(until, platform::MonotonicMs()))));
    }
    // Only a waiter that got nothing is still in the deque, and it must be removed before its
    // stack entry goes away.
    if (waiter.socket < 0) {
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    }
    if (ticket != nullptr) {
        *ticket = std::move(waiter.ticket);
    }
    return waiter.socket;
}

size_t IdleConnectionList::Waiting() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace msgrelay::http
