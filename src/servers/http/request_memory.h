// The memory that requests still being read hold, all connections together. No client has
// logged in while its request is read (the login is in the request), so without a bound any
// client could make the server hold WebMaxBodySize per connection by sending slowly. A request
// takes its bytes from one process-wide budget as they arrive and gives them back when it has
// been read; a request that would pass the budget is refused (503) and its connection closed.
#pragma once

#include <atomic>
#include <cstdint>

namespace msgrelay::http {

class RequestMemory {
public:
    // Takes `bytes` more; false (nothing taken) when that would pass `limit`.
    bool Take(uint64_t bytes, uint64_t limit);
    void Give(uint64_t bytes);
    uint64_t Held() const { return held_.load(); }

private:
    std::atomic<uint64_t> held_{0};
};

RequestMemory& ProcessRequestMemory();

// What one request holds of the budget; gives it back when destroyed.
class RequestMemoryHold {
public:
    RequestMemoryHold(RequestMemory& memory, uint64_t limit) : memory_(memory), limit_(limit) {}
    ~RequestMemoryHold() { memory_.Give(held_); }
    RequestMemoryHold(const RequestMemoryHold&) = delete;
    RequestMemoryHold& operator=(const RequestMemoryHold&) = delete;

    // The request now holds `bytes` in all. False when the budget cannot give that much.
    bool GrowTo(uint64_t bytes);

private:
    RequestMemory& memory_;
    uint64_t limit_;
    uint64_t held_ = 0;
};

}  // namespace msgrelay::http
