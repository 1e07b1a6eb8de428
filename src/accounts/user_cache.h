// The per-account cache: one entry for every account name the gateway has seen (by a
// submission path, the login check or the queue-limit scan), holding the account's quota and
// credit files open while it is busy and its count of queued messages.
//
// The entries form a singly linked list with new entries pushed at the head. Insertion is
// serialised by one lock; lookups walk the list without it, which is safe because an entry is
// complete before it is published and its name and link never change. Entries are never
// removed while the gateway runs, so a pointer to one stays valid.
//
// Each entry guards its quota state and its credit state with a lock of its own; nothing holds
// both. The queue counts are written by the queue-limit thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "accounts/held_account_file.h"
#include "store/counter_block.h"

namespace msgrelay::accounts {

// The reserved account of the messages the gateway makes itself ("localsystem", any case): it
// passes every gate and is never charged.
bool IsLocalSystemAccount(std::string_view account);

// Account names are kept to this many characters; a longer name shares the entry of its first
// 109 characters.
inline constexpr size_t kMaxCachedNameLength = 109;

struct UserCacheEntry {
    explicit UserCacheEntry(std::string_view accountName)
        : name(accountName.substr(0, kMaxCachedNameLength)) {}

    const std::string name;
    std::atomic<int32_t> refCount{0};

    std::mutex quotaLock;
    HeldAccountFile quotaFile;  // the quota file of the current year (guarded by quotaLock)
    CounterBlock dayCounters;   // its content (guarded by quotaLock)
    // The account record's own limits (0: the default) and when they were read, on the
    // monotonic clock in ms; 0 when never (guarded by quotaLock).
    int recordLimitPerDay = 0;
    int recordLimitPerMonth = 0;
    uint64_t recordLimitsReadAtMs = 0;

    std::mutex creditLock;
    HeldAccountFile creditFile;  // SMS.CTR (guarded by creditLock)
    int64_t creditBalance = 0;   // its balance in milli-credits (guarded by creditLock)

    // The account's queued messages: by the last complete scan, and so far in the scan under way.
    std::atomic<uint32_t> queuedLastPass{0};
    std::atomic<uint32_t> queuedThisPass{0};

    UserCacheEntry* next = nullptr;  // set before the entry is published, never changed after
};

// The entry of `account` (compared without regard to case), created when missing, with one
// more reference. Null only when no entry could be allocated.
UserCacheEntry* GetUserCacheEntry(std::string_view account);

// The entry of `account` when one exists; no reference is taken and none is created.
UserCacheEntry* FindUserCacheEntry(std::string_view account);

// Gives back a reference of GetUserCacheEntry (never below 0). Null is ignored.
void ReleaseUserCacheEntry(UserCacheEntry* entry);

// Calls `visit` for every entry, newest first.
void ForEachUserCacheEntry(const std::function<void(UserCacheEntry&)>& visit);

// A reference held for a scope.
class UserCacheReference {
public:
    UserCacheReference() = default;
    explicit UserCacheReference(std::string_view account) : entry_(GetUserCacheEntry(account)) {}
    ~UserCacheReference() { ReleaseUserCacheEntry(entry_); }
    UserCacheReference(UserCacheReference&& other) noexcept : entry_(other.entry_) {
        other.entry_ = nullptr;
    }
    UserCacheReference& operator=(UserCacheReference&& other) noexcept;
    UserCacheReference(const UserCacheReference&) = delete;
    UserCacheReference& operator=(const UserCacheReference&) = delete;

    UserCacheEntry* Get() const { return entry_; }

private:
    UserCacheEntry* entry_ = nullptr;
};

// Empties the cache, closing every file without writing it. Only for tests, while no other
// thread uses the cache.
void ResetUserCacheForTesting();

}  // namespace msgrelay::accounts
