/*
 * Counts the bytes of requests being read against one shared budget; each hold only grows, taking
 * the difference, and gives back its whole total when destroyed.
 */
#include "servers/http/request_memory.h"

namespace msgrelay::http {

bool RequestMemory::Take(uint64_t bytes, uint64_t limit) {
    uint64_t held = held_.load();
    do {
        // Checking bytes first keeps limit - bytes from wrapping; a failed exchange reloads held,
        // and the check runs again.
        if (bytes > limit || held > limit - bytes) {
            return false;
        }
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void RequestMemory::Give(uint64_t bytes) {
    held_.fetch_sub(bytes);
}

RequestMemory& ProcessRequestMemory() {
    static RequestMemory memory;
    return memory;
}

bool RequestMemoryHold::GrowTo(uint64_t bytes) {
    if (bytes <= held_) {
        return true;
    }
    if (!memory_.Take(bytes - held_, limit_)) {
        return false;
    }
    held_ = bytes;
    return true;
}

}  // namespace msgrelay::http
