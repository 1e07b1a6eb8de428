/*
 * Counts sent responses by status class in five relaxed atomic counters; CountResponse parses a
 * status line or bare status and bumps one counter, and ResponseCounts copies all five out.
 */
#include "servers/http/response_counts.h"

#include <atomic>

namespace msgrelay::http {
namespace {

std::array<std::atomic<uint64_t>, 5> gCounts{};

}  // namespace

void CountResponse(std::string_view status) {
    // "HTTP/1.1 404 Not Found" becomes "404 Not Found"; a status line with no space becomes empty,
    // which the next check rejects.
    if (status.starts_with("HTTP/")) {
        const size_t blank = status.find(' ');
        status = blank == std::string_view::npos ? std::string_view() : status.substr(blank + 1);
    }
    if (status.size() < 3 || status[0] < '1' || status[0] > '5' || status[1] < '0' ||
        status[1] > '9' || status[2] < '0' || status[2] > '9' ||
        (status.size() > 3 && status[3] != ' ' && status[3] != '\r')) {
        return;
    }
    // For "404", '4' - '1' is 3, the 4xx slot.
    gCounts[static_cast<size_t>(status[0] - '1')].fetch_add(1, std::memory_order_relaxed);
}

std::array<uint64_t, 5> ResponseCounts() {
    std::array<uint64_t, 5> counts{};
    for (size_t i = 0; i < counts.size(); ++i) {
        counts[i] = gCounts[i].load(std::memory_order_relaxed);
    }
    return counts;
}

}  // namespace msgrelay::http
