/*
 * Counts failed logins per account, by lower-cased name, and per address, all under one mutex.
 * Each count is forgotten kForgetMs after its last failure and is capped at kMaxCount. Fail bumps
 * both tables and returns the larger count. Succeed clears only the account's entry, so the
 * address's failures stay. A new key first calls MakeRoom, which bounds each table by kMaxTracked.
 * One instance serves the process through ProcessLoginFailures.
 */
#include "accounts/login_failures.h"

#include <algorithm>
#include <vector>

#include "core/text_case.h"

namespace msgrelay::accounts {
namespace {

bool Forgotten(uint64_t lastFailureMs, uint64_t nowMs) {
    return nowMs - lastFailureMs >= LoginFailures::kForgetMs;
}

}  // namespace

uint32_t LoginFailures::Count(const Table& table, const std::string& key, uint64_t nowMs) {
    const auto it = table.find(key);
    return it == table.end() || Forgotten(it->second.lastFailureMs, nowMs) ? 0 : it->second.count;
}

void LoginFailures::MakeRoom(Table& table, uint64_t nowMs) {
    if (table.size() < kMaxTracked) {
        return;
    }
    // Expired entries go first, which may free room without dropping any live count.
    for (auto it = table.begin(); it != table.end();) {
        it = Forgotten(it->second.lastFailureMs, nowMs) ? table.erase(it) : std::next(it);
    }
    if (table.size() < kMaxTracked) {
        return;
    }
    // The oldest eighth goes at once, so a flood pays for this scan once per kMaxTracked / 8
    // new entries rather than on every one.
    std::vector<uint64_t> times;
    times.reserve(table.size());
    for (const auto& [key, entry] : table) {
        times.push_back(entry.lastFailureMs);
    }
    const auto cut = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 8);
    std::nth_element(times.begin(), cut, times.end());
    // nth_element puts the time of rank size/8 at cut. With 800 entries that is the 101st-oldest
    // time, and every entry at or before it is erased: at least 101 entries, and more on ties.
    const uint64_t newestDropped = *cut;
    for (auto it = table.begin(); it != table.end();) {
        it = it->second.lastFailureMs <= newestDropped ? table.erase(it) : std::next(it);
    }
}

uint32_t LoginFailures::Bump(Table& table, const std::string& key, uint64_t nowMs) {
    auto it = table.find(key);
    if (it == table.end()) {
        // Room is made only for a new key; an existing key is updated in place.
        MakeRoom(table, nowMs);
        it = table.emplace(key, Entry{}).first;
    } else if (Forgotten(it->second.lastFailureMs, nowMs)) {
        // An expired entry restarts from zero, so its next failure counts as the first.
        it->second.count = 0;
    }
    it->second.count = std::min(it->second.count + 1, kMaxCount);
    it->second.lastFailureMs = nowMs;
    return it->second.count;
}

uint32_t LoginFailures::Fail(std::string_view account, std::string_view address, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    const uint32_t byAccount = account.empty() ? 0 : Bump(accounts_, LowerAscii(account), nowMs);
    const uint32_t byAddress = address.empty() ? 0 : Bump(addresses_, std::string(address), nowMs);
    return std::max(byAccount, byAddress);
}

void LoginFailures::Succeed(std::string_view account) {
    std::lock_guard lock(mutex_);
    accounts_.erase(LowerAscii(account));
}

uint32_t LoginFailures::AccountCount(std::string_view account, uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    return Count(accounts_, LowerAscii(account), nowMs);
}

uint32_t LoginFailures::AddressCount(std::string_view address, uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    return Count(addresses_, std::string(address), nowMs);
}

size_t LoginFailures::Tracked() const {
    std::lock_guard lock(mutex_);
    return accounts_.size() + addresses_.size();
}

void LoginFailures::Clear() {
    std::lock_guard lock(mutex_);
    accounts_.clear();
    addresses_.clear();
}

LoginFailures& ProcessLoginFailures() {
    static LoginFailures failures;
    return failures;
}

}  // namespace msgrelay::accounts
