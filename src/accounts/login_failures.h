// Failed logins per account and per client address, for the delays that slow down password
// guessing on the web server and the SMPP server.
//
// Each server also keeps its own server-wide run of failures that any admitted login ends. That
// run alone lets anyone with one account of their own guess at full speed: log in, guess, log in,
// guess. So failures are also counted per account named and per client address, and the delay
// follows the largest of the three counts:
//   - an account's count ends only when that account logs in;
//   - an address's count ends with no login at all (whoever logs in from there may be the one
//     guessing other accounts' passwords); it is forgotten after kForgetMs without a failure.
// Only failed logins wait; an admitted one never does, whatever the counts.
//
// Memory is bounded: each table holds at most kMaxTracked entries. A full table first forgets
// the entries past kForgetMs, then the eighth whose last failures are the oldest, so a flood of
// invented names or addresses costs the same memory as a few, and the most recent guessers stay
// counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace msgrelay::accounts {

class LoginFailures {
public:
    static constexpr size_t kMaxTracked = 4096;            // per table
    static constexpr uint64_t kForgetMs = 15 * 60 * 1000;  // without a failure
    static constexpr uint32_t kMaxCount = 100;             // the delays stop growing there

    // Counts a failed login naming `account` (compared without regard to case; "" names none)
    // from `address`, at `nowMs` on the monotonic clock. Returns the larger of the account's
    // and the address's counts, this failure included.
    uint32_t Fail(std::string_view account, std::string_view address, uint64_t nowMs);
    // `account` logged in: its own count ends. Address counts stay.
    void Succeed(std::string_view account);

    uint32_t AccountCount(std::string_view account, uint64_t nowMs) const;
    uint32_t AddressCount(std::string_view address, uint64_t nowMs) const;
    size_t Tracked() const;  // entries of both tables
    void Clear();

private:
    struct Entry {
        uint32_t count = 0;
        uint64_t lastFailureMs = 0;
    };
    using Table = std::unordered_map<std::string, Entry>;

    static uint32_t Count(const Table& table, const std::string& key, uint64_t nowMs);
    static uint32_t Bump(Table& table, const std::string& key, uint64_t nowMs);
    static void MakeRoom(Table& table, uint64_t nowMs);

    mutable std::mutex mutex_;
    Table accounts_;   // by lower-case name; guarded by mutex_
    Table addresses_;  // by address text; guarded by mutex_
};

// The table both servers share, so guesses at one account over HTTP and over SMPP add up.
LoginFailures& ProcessLoginFailures();

}  // namespace msgrelay::accounts
