// The active-connection table: one record per SMPP client socket, from its accept to its end,
// holding the time of the client's last PDU and whether it unbound. The library's activity
// callback (called on the connection's own thread while it reads) updates it; the connection
// loop reads it for its inactivity check. One lock for the table.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace msgrelay::smppsrv {

struct ConnectionActivity {
    uint64_t lastActivityMs = 0;  // monotonic clock
    bool closing = false;         // the client unbound
};

class ActiveConnections {
public:
    void Add(int socket, uint64_t nowMs);
    void Touch(int socket, uint64_t nowMs);
    void MarkClosing(int socket);
    void Remove(int socket);
    std::optional<ConnectionActivity> Find(int socket) const;
    size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<int, ConnectionActivity> records_;  // guarded by mutex_
};

ActiveConnections& ProcessActiveConnections();

// The server activity callback registered with pdulink: event 0 touches the socket's record,
// event 1 (the client unbound) marks it closing.
void ServerActivityCallback(int socket, int event);

// The table's record for a connection, added on construction and removed on destruction.
class ActiveConnectionRecord {
public:
    explicit ActiveConnectionRecord(int socket);
    ~ActiveConnectionRecord();
    ActiveConnectionRecord(const ActiveConnectionRecord&) = delete;
    ActiveConnectionRecord& operator=(const ActiveConnectionRecord&) = delete;

    // Removes the record now, before the socket leaves this connection's hands: once another
    // owner closes it, the descriptor may name a new connection with a record of its own.
    void Dismiss();

private:
    int socket_;
};

}  // namespace msgrelay::smppsrv
