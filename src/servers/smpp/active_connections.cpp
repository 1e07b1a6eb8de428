/*
 * Implements the locked, socket-keyed activity table, its process-wide instance, the library
 * callback that feeds it and the record object a connection holds for its life. Every method takes
 * the one mutex; Touch and MarkClosing ignore sockets that have no record.
 */
#include "servers/smpp/active_connections.h"

#include "platform/clock.h"

namespace msgrelay::smppsrv {

void ActiveConnections::Add(int socket, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Assignment replaces any record left under a reused descriptor number, so it starts fresh and
    // not closing.
    records_[socket] = ConnectionActivity{nowMs, false};
}

void ActiveConnections::Touch(int socket, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(socket); it != records_.end()) {
        it->second.lastActivityMs = nowMs;
    }
}

void ActiveConnections::MarkClosing(int socket) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(socket); it != records_.end()) {
        it->second.closing = true;
    }
}

void ActiveConnections::Remove(int socket) {
    std::lock_guard lock(mutex_);
    records_.erase(socket);
}

std::optional<ConnectionActivity> ActiveConnections::Find(int socket) const {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(socket); it != records_.end()) {
        return it->second;
    }
    return std::nullopt;
}

size_t ActiveConnections::Count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

ActiveConnections& ProcessActiveConnections() {
    static ActiveConnections table;
    return table;
}

void ServerActivityCallback(int socket, int event) {
    // Any event other than 1 counts as activity.
    if (event == 1) {
        ProcessActiveConnections().MarkClosing(socket);
    } else {
        ProcessActiveConnections().Touch(socket, platform::MonotonicMs());
    }
}

ActiveConnectionRecord::ActiveConnectionRecord(int socket) : socket_(socket) {
    ProcessActiveConnections().Add(socket, platform::MonotonicMs());
}

ActiveConnectionRecord::~ActiveConnectionRecord() {
    Dismiss();
}

void ActiveConnectionRecord::Dismiss() {
    // Setting socket_ to -1 makes a second Dismiss, and the destructor after one, do nothing.
    if (socket_ >= 0) {
        ProcessActiveConnections().Remove(socket_);
        socket_ = -1;
    }
}

}  // namespace msgrelay::smppsrv
