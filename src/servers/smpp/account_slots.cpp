/*
 * Parses account throughput text and keeps the process-wide per-account table behind one mutex.
 * TryAcquire creates an entry and Release deletes it with the last connection, so SetProfile,
 * ForcedSenders and ReserveSubmission only see accounts that currently hold a slot. Names are
 * folded to lower case, so spellings that differ only in case share one entry.
 */
#include "servers/smpp/account_slots.h"

#include <algorithm>
#include <cctype>

namespace msgrelay::smppsrv {
namespace {

// Leading decimal digits of `text` from `*pos`, advancing it; nullopt when there are none. The
// value saturates rather than wraps, so a huge number is still a number.
std::optional<uint64_t> TakeNumber(std::string_view text, size_t* pos) {
    const size_t start = *pos;
    uint64_t value = 0;
    while (*pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
        // Capping at UINT32_MAX after every digit keeps value * 10 far from uint64 overflow, so a
        // long run of digits ends at UINT32_MAX.
        value = std::min<uint64_t>(value * 10 + uint64_t(text[*pos] - '0'), UINT32_MAX);
        ++*pos;
    }
    return *pos == start ? std::nullopt : std::optional<uint64_t>(value);
}

}  // namespace

Throughput ParseThroughput(std::string_view text) {
    Throughput result;
    size_t pos = 0;
    const std::optional<uint64_t> messages = TakeNumber(text, &pos);
    if (!messages) {
        return result;
    }
    // "10/2/3" gives 2000 / 10 = 200 ms between submissions and 3 connections; "5" gives 1000 / 5
    // = 200 ms; a missing or non-numeric seconds part counts as 1.
    uint64_t seconds = 1;
    if (pos < text.size() && text[pos] == '/') {
        ++pos;
        seconds = TakeNumber(text, &pos).value_or(1);
        if (pos < text.size() && text[pos] == '/') {
            ++pos;
            result.connections = static_cast<uint32_t>(TakeNumber(text, &pos).value_or(0));
        }
    }
    // No messages means no pacing: the interval would be a division by zero.
    if (*messages != 0) {
        result.intervalMs =
            static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000 / *messages, UINT32_MAX));
    }
    return result;
}

std::string AccountSlots::Key(std::string_view account) {
    std::string key(account);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

bool AccountSlots::TryAcquire(const std::string& account, uint32_t limit, uint32_t* held) {
    std::lock_guard lock(mutex_);
    // operator[] creates a zeroed entry for an account not yet present, so a refused first attempt
    // must remove it again.
    Entry& entry = entries_[Key(account)];
    if (held != nullptr) {
        *held = entry.connections;
    }
    if (entry.connections >= limit) {
        // Release erases entries at their last connection, so a count of 0 here means the entry
        // was just created, as with a limit of 0.
        if (entry.connections == 0) {
            entries_.erase(Key(account));
        }
        return false;
    }
    ++entry.connections;
    return true;
}

void AccountSlots::Release(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(account));
    if (it == entries_.end()) {
        return;
    }
    // Erasing also drops the pacing schedule and forced senders, which the next login sets again.
    if (it->second.connections <= 1) {
        entries_.erase(it);
    } else {
        --it->second.connections;
    }
}

uint32_t AccountSlots::Held(const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(account));
    return it == entries_.end() ? 0 : it->second.connections;
}

void AccountSlots::SetProfile(const std::string& account, uint32_t intervalMs,
                              std::string forcedSenders) {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(Key(account)); it != entries_.end()) {
        it->second.intervalMs = intervalMs;
        it->second.forcedSenders = std::move(forcedSenders);
    }
}

std::string AccountSlots::ForcedSenders(const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(account));
    return it == entries_.end() ? std::string() : it->second.forcedSenders;
}

uint64_t AccountSlots::ReserveSubmission(const std::string& account, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(account));
    if (it == entries_.end() || it->second.intervalMs == 0) {
        return 0;
    }
    Entry& entry = it->second;
    // With a 200 ms interval, calls at 1000 and 1050 reserve 1000 and 1200, return waits of 0 and
    // 150, and leave the next slot at 1400.
    const uint64_t at = std::max(nowMs, entry.nextSubmissionMs);
    entry.nextSubmissionMs = at + entry.intervalMs;
    return at - nowMs;
}

AccountSlots& ProcessAccountSlots() {
    static AccountSlots slots;
    return slots;
}

}  // namespace msgrelay::smppsrv
