/*
 * Holds one listening socket per listener slot, with -1 meaning empty. Start-up marks the slots it
 * expects with Expect, each listener records its socket with Publish, and WaitSettled blocks until
 * every expected slot has published or the timeout passes. Port and TakeAll read or empty the
 * sockets afterwards.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/gateway_state.h"

namespace msgrelay::app {

void ListenerSlots::Expect(Slot slot) {
    std::lock_guard lock(mutex_);
    expected_[slot] = true;
}

void ListenerSlots::Publish(Slot slot, int socket) {
    {
        std::lock_guard lock(mutex_);
        // A listener that moved to another port publishes again: the old socket goes.
        if (const int old = sockets_[slot].exchange(socket); old >= 0 && old != socket) {
            close(old);
        }
        settled_[slot] = true;
    }
    changed_.notify_all();
}

void ListenerSlots::WaitSettled(unsigned timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate is checked again after each notify; on timeout the wait returns even with
    // slots unsettled, and with nothing expected it returns at once.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (int slot = 0; slot < kCount; ++slot) {
            if (expected_[slot] && !settled_[slot]) {
                return false;
            }
        }
        return true;
    });
}

unsigned ListenerSlots::Port(Slot slot) const {
    const int socket = Socket(slot);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // An empty slot or a failed getsockname both report port 0.
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::vector<int> ListenerSlots::TakeAll() {
    std::vector<int> sockets;
    for (auto& slot : sockets_) {
        // Exchanging in -1 hands each socket out once; closing the returned descriptors is up to
        // the caller.
        if (const int socket = slot.exchange(-1); socket >= 0) {
            sockets.push_back(socket);
        }
    }
    return sockets;
}

}  // namespace msgrelay::app
