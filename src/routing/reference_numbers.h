// The numbers that tie the segments of one long message together.
//
// The reference is the octet receivers join segments by (the concatenation header); the message
// number names the segment files and their SMSC lock file. The reference only has to differ
// between messages that are in flight to one handset at the same time, so a wrapping 8-bit
// counter serves; the message number must never repeat, so it is the store's unique id.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace msgrelay {

class ReferenceCounter {
public:
    using Clock = std::function<int64_t()>;  // seconds since the epoch

    // `now` defaults to the system clock.
    explicit ReferenceCounter(Clock now = {});
    ReferenceCounter(const ReferenceCounter&) = delete;
    ReferenceCounter& operator=(const ReferenceCounter&) = delete;

    // The first call gives the low octet of the current time in seconds, so a restart does not
    // begin every handset's references at the same value; each later call the previous value
    // plus one, wrapping at 256. Thread-safe.
    uint8_t Next();

private:
    std::mutex mutex_;
    const Clock now_;
    bool started_ = false;
    uint8_t last_ = 0;
};

// The process-wide counter.
ReferenceCounter& ProcessReferenceCounter();

inline uint8_t NextReferenceNumber() {
    return ProcessReferenceCounter().Next();
}

// The number of a segmented message: the next unique id of the store.
uint32_t NextMessageNumber();

}  // namespace msgrelay
