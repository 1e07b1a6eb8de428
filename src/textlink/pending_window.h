// The window of a protocol library's session: the operations it sent and awaits, by their
// number (UCP's TRN, CIMD's packet number). An entry has `sentAt`, `answered` and `status`; an
// answered one waits in the map until its sender has read it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "textlink/socket_io.h"

namespace msgrelay::textlink {

template <typename Map>
size_t Unanswered(const Map& pending) {
    return static_cast<size_t>(std::count_if(
        pending.begin(), pending.end(), [](const auto& entry) { return !entry.second.answered; }));
}

// Every unanswered operation sent at or before `limit` is answered with `status`.
template <typename Map>
void ExpireOlderThan(Map& pending, std::chrono::steady_clock::time_point limit, int status) {
    for (auto& [number, entry] : pending) {
        if (!entry.answered && entry.sentAt <= limit) {
            entry.answered = true;
            entry.status = status;
        }
    }
}

// Serves the link through `readOnce(waitMs)` (negative: the link's result once it is lost)
// until fewer than `window` operations are unanswered; one unanswered for `timeout` is answered
// with `noResponse`. 0, or the link's result.
template <typename Map, typename ReadOnce>
int WaitForRoom(Map& pending, size_t window, std::chrono::milliseconds timeout, int noResponse,
                ReadOnce readOnce) {
    using Clock = std::chrono::steady_clock;
    while (Unanswered(pending) >= window) {
        Clock::time_point oldest = Clock::time_point::max();
        for (const auto& [number, entry] : pending) {
            if (!entry.answered) {
                oldest = std::min(oldest, entry.sentAt);
            }
        }
        const Clock::time_point deadline = oldest + timeout;
        if (Clock::now() >= deadline) {
            ExpireOlderThan(pending, Clock::now() - timeout, noResponse);
            continue;
        }
        const int status = readOnce(MillisecondsUntil(deadline));
        if (status < 0) {
            return status;
        }
    }
    return 0;
}

}  // namespace msgrelay::textlink
