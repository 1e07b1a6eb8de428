/*
 * Keeps the per-account cache as a singly linked list whose head is an atomic pointer, so lookups
 * walk it without a lock. GetUserCacheEntry searches first without the lock, then searches again
 * under gInsertLock before pushing a new entry, so two threads asking for the same new name share
 * one entry. Reference counts are only raised and lowered here; nothing frees an entry except the
 * reset for tests.
 */
#include "accounts/user_cache.h"

#include <strings.h>

#include <new>

namespace msgrelay::accounts {
namespace {

std::atomic<UserCacheEntry*> gHead{nullptr};
std::mutex gInsertLock;  // serialises insertion at the head

bool SameName(const UserCacheEntry& entry, std::string_view name) {
    // Cutting the name to kMaxCachedNameLength matches the constructor's cut, so a longer name
    // finds the entry of its first 109 characters.
    name = name.substr(0, kMaxCachedNameLength);
    return entry.name.size() == name.size() &&
           strncasecmp(entry.name.data(), name.data(), name.size()) == 0;
}

UserCacheEntry* Find(UserCacheEntry* from, std::string_view account) {
    for (UserCacheEntry* entry = from; entry != nullptr; entry = entry->next) {
        if (SameName(*entry, account)) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

bool IsLocalSystemAccount(std::string_view account) {
    constexpr std::string_view kLocalSystem = "localsystem";
    return account.size() == kLocalSystem.size() &&
           strncasecmp(account.data(), kLocalSystem.data(), kLocalSystem.size()) == 0;
}

UserCacheEntry* GetUserCacheEntry(std::string_view account) {
    // The first search takes no lock, so an existing entry is found without contention.
    UserCacheEntry* entry = Find(gHead.load(std::memory_order_acquire), account);
    if (entry == nullptr) {
        std::lock_guard lock(gInsertLock);
        // The head is read again under the lock because another thread may have pushed the same
        // name between the first search and taking the lock.
        UserCacheEntry* head = gHead.load(std::memory_order_acquire);
        entry = Find(head, account);
        if (entry == nullptr) {
            try {
                entry = new UserCacheEntry(account);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            // next is set before the release store, so a reader that acquires the new head sees a
            // complete entry.
            entry->next = head;
            gHead.store(entry, std::memory_order_release);
        }
    }
    entry->refCount.fetch_add(1, std::memory_order_relaxed);
    return entry;
}

UserCacheEntry* FindUserCacheEntry(std::string_view account) {
    return Find(gHead.load(std::memory_order_acquire), account);
}

void ReleaseUserCacheEntry(UserCacheEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    int32_t count = entry->refCount.load(std::memory_order_relaxed);
    // A compare-exchange loop is used instead of a plain decrement so that the count stops at 0
    // when it is released more often than taken; a failed exchange reloads count and retries.
    while (count > 0 &&
           !entry->refCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
}

void ForEachUserCacheEntry(const std::function<void(UserCacheEntry&)>& visit) {
    for (UserCacheEntry* entry = gHead.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
        visit(*entry);
    }
}

UserCacheReference& UserCacheReference::operator=(UserCacheReference&& other) noexcept {
    if (this != &other) {
        ReleaseUserCacheEntry(entry_);
        entry_ = other.entry_;
        other.entry_ = nullptr;
    }
    return *this;
}

void ResetUserCacheForTesting() {
    std::lock_guard lock(gInsertLock);
    // The exchange detaches the whole list at once; the entries are then deleted one by one.
    UserCacheEntry* entry = gHead.exchange(nullptr);
    while (entry != nullptr) {
        UserCacheEntry* next = entry->next;
        delete entry;
        entry = next;
    }
}

}  // namespace msgrelay::accounts
