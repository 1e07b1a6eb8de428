// What the SMPP server keeps per account while it is connected: the number of open connections
// (against the account's limit), the pacing of its submissions and its forced senders, shared
// by all of its connections. One lock for the table; an account's entry goes when its last connection ends.
//
// The throughput setting of an account record reads "messages[/seconds[/connections]]" when it
// starts with a digit: the account may submit `messages` per `seconds` (default 1), and a
// non-zero `connections` replaces SMPPServerMaxConnectionsPerUser for it. "0/..." (and anything
// that does not start with a digit) means no pacing.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace msgrelay::smppsrv {

struct Throughput {
    uint32_t intervalMs = 0;   // between two submissions; 0: no pacing
    uint32_t connections = 0;  // 0: the global limit applies
};

// The account record's throughput text, read as above.
Throughput ParseThroughput(std::string_view text);

class AccountSlots {
public:
    // Takes one of the account's connection slots when it holds fewer than `limit` (a limit of
    // 0 takes none). Check and take are one step, so concurrent binds can never exceed it.
    // `*held` receives the count before the attempt.
    bool TryAcquire(const std::string& account, uint32_t limit, uint32_t* held);
    void Release(const std::string& account);
    uint32_t Held(const std::string& account) const;

    // Sets the account's pacing interval and forced senders (from its latest login or
    // re-check); nothing for an account without a connection.
    void SetProfile(const std::string& account, uint32_t intervalMs, std::string forcedSenders);
    // The forced senders of a connected account ("" for none).
    std::string ForcedSenders(const std::string& account) const;
    // Reserves the account's next submission time at or after `nowMs` and returns how long the
    // caller must wait for it (0 when the account is not paced or not connected).
    uint64_t ReserveSubmission(const std::string& account, uint64_t nowMs);

private:
    struct Entry {
        uint32_t connections = 0;
        uint32_t intervalMs = 0;
        uint64_t nextSubmissionMs = 0;
        std::string forcedSenders;
    };
    static std::string Key(std::string_view account);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;  // by lower-case name; guarded by mutex_
};

AccountSlots& ProcessAccountSlots();

// One connection slot of an account, held for the connection's life.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(AccountSlots* slots, std::string account)
        : slots_(slots), account_(std::move(account)) {}
    ~ConnectionSlot() {
        if (slots_ != nullptr) {
            slots_->Release(account_);
        }
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : slots_(other.slots_), account_(std::move(other.account_)) {
        other.slots_ = nullptr;
    }
    ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
        if (this != &other) {
            if (slots_ != nullptr) {
                slots_->Release(account_);
            }
            slots_ = other.slots_;
            account_ = std::move(other.account_);
            other.slots_ = nullptr;
        }
        return *this;
    }
    ConnectionSlot(const ConnectionSlot&) = delete;

private:
    AccountSlots* slots_ = nullptr;
    std::string account_;
};

}  // namespace msgrelay::smppsrv
