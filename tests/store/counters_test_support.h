// Fixtures shared by the counter and activity-log tests: a fixed "now" and counter files read
// and written byte by byte, independently of the store's own block codec.
#pragma once

#include <cstdint>
#include <string>

#include "store/counter_clock.h"
#include "store/store_time.h"
#include "support/test_support.h"

namespace msgrelay::testing {

// Fixes the store's clock at a local date and time for the scope.
class ScopedStoreTime {
public:
    explicit ScopedStoreTime(const SmsDateTime& local) { Set(local); }
    ~ScopedStoreTime() { SetStoreTimeForTesting(0); }
    ScopedStoreTime(const ScopedStoreTime&) = delete;
    ScopedStoreTime& operator=(const ScopedStoreTime&) = delete;

    void Set(const SmsDateTime& local) { SetStoreTimeForTesting(ToTimeT(local)); }
    void Advance(std::time_t seconds) { SetStoreTimeForTesting(StoreNow() + seconds); }
};

// Slot `index` of a counter file as stored: four bytes little-endian at index * 4; 0 past the
// end of the file or when the file is missing.
inline uint32_t SlotOnDisk(const std::string& path, unsigned index) {
    const auto bytes = ReadFile(path);
    if (!bytes || bytes->size() < (index + 1) * 4) {
        return 0;
    }
    const auto byte = [&](unsigned i) {
        return static_cast<uint32_t>(static_cast<unsigned char>((*bytes)[index * 4 + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

inline size_t FileSize(const std::string& path) {
    const auto bytes = ReadFile(path);
    return bytes ? bytes->size() : 0;
}

// Writes a 1464-byte counter file whose slots are all 0 except the given (slot, value) pairs.
inline void WriteCounterFile(const std::string& path,
                             std::initializer_list<std::pair<unsigned, uint32_t>> slots) {
    std::string bytes(1464, '\0');
    for (const auto& [index, value] : slots) {
        for (unsigned i = 0; i < 4; ++i) {
            bytes[index * 4 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    WriteFile(path, bytes);
}

}  // namespace msgrelay::testing
