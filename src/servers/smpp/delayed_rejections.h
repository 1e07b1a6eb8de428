// Refused logins, answered late. Each failed login since the last successful one makes the next
// refusal wait longer: min(failures, 100) seconds + 5 (6 s, 7 s, ... 105 s), which slows a
// password guesser down without touching clients that log in correctly.
//
// A connection thread that waited out that delay itself would be one parked thread per guess:
// a guesser opening connections in a loop would pile up threads (and sockets) by the thousand.
// So the connection thread hands the refused connection over to one rejection thread and ends
// at once. The rejection thread holds the connections, each until its time, then sends the bind
// rejection and closes it. It holds at most kMaxPendingRejections: beyond that a refused
// connection is closed at once without an answer (counted and logged), so memory and
// descriptors stay bounded whatever a guesser does. At shutdown the pending connections are
// closed unanswered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"
#include "servers/smpp/server_api.h"

namespace msgrelay::smppsrv {

inline constexpr size_t kMaxPendingRejections = 512;

// The wait before the rejection after `failures` failed logins in a row (1 for the first).
uint32_t RejectionDelayMs(uint32_t failures);

struct RefusedLogin {
    platform::UniqueFd socket;
    SslSession* tls = nullptr;  // freed with `freeTls` once the connection is done
    void (*freeTls)(SslSession*) = nullptr;
    uint32_t sequence = 0;
    uint32_t bindCommandId = 0;
    std::string clientIp;
    // The failures of the account named and of the client's address (accounts/login_failures.h),
    // which someone else's login does not end: the delay follows this when it is the larger.
    uint32_t ownFailures = 0;
};

class DelayedRejections {
public:
    explicit DelayedRejections(const SmppServerApi& api) : api_(api) {}
    // Closes whatever is still pending, unanswered.
    ~DelayedRejections();
    DelayedRejections(const DelayedRejections&) = delete;
    DelayedRejections& operator=(const DelayedRejections&) = delete;

    // Counts one more failed login and queues `login` for its rejection. Returns the delay (0
    // when the queue was full and the connection was closed at once).
    uint32_t Refuse(RefusedLogin login);
    // A successful login: the count starts again.
    void ResetFailures();
    uint32_t Failures() const;
    size_t Pending() const;

    // The rejection thread's body: until shutdown, answers each queued connection when due.
    void Run();

private:
    struct Entry {
        uint64_t dueMs = 0;
        RefusedLogin login;
    };
    void Answer(Entry& entry) const;
    static void Close(Entry& entry);

    SmppServerApi api_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t failures_ = 0;      // guarded by mutex_
    std::deque<Entry> pending_;  // in arrival order; guarded by mutex_
};

}  // namespace msgrelay::smppsrv
