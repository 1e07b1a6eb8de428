// Unique ids: the 32-bit counter that names queue files and numbers long messages, and the
// pseudo-random sequence that names spool files.
//
// Ids must never repeat, not even across a crash, whatever the submission rate: a repeated id
// could give two messages the same file name or message number. The counter therefore
// persists a RESERVATION in UID.DAT (4 bytes, little-endian) ahead of the ids it hands out:
// before the first id of a block is given, the end of the block is written to UID.DAT and
// flushed to disk. At any moment UID.DAT holds a value at least as high as every id handed
// out, so a new process (after a clean stop or a crash) starts just above the stored value.
// A missing or short UID.DAT starts the counter at the current Unix time.
//
// Each reservation is flushed to disk (a few milliseconds on a server disk), so under a heavy
// submission rate the block grows: a block used up within about a second of the previous one
// doubles the next, up to kMaxBlock; a reservation after a minute of quiet falls back to the
// base block. A crash loses at most one block of ids, out of a 32-bit range.
//
// SaveUniqueIdSeed (once a minute and at shutdown) writes the counter itself, handing back the
// unused part of the block so a restart wastes no ids; the next id then reserves anew.
//
// Several processes may share a data directory (the gateway and `msgrelay send`): each
// reservation is made under an exclusive lock of UID.DAT and starts above the value the file
// holds when another process has reserved past this one's counter; a save lowers the file only
// while it still holds this process's own reservation.
//
// Should UID.DAT not be writable, ids are still handed out (a queue full of messages must not
// stop because of one seed file), the debug log says so, and every later id tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace msgrelay {

class UniqueIdGenerator {
public:
    using Clock = std::function<int64_t()>;  // seconds since the epoch
    static constexpr uint32_t kDefaultBlock = 1000;
    static constexpr uint32_t kMaxBlock = 1u << 20;

    // `seedPath` is the UID.DAT to use; it is read at the first id, not here. Reservations are
    // `block` ids, growing up to `maxBlock` under load.
    explicit UniqueIdGenerator(std::string seedPath, Clock now = {}, uint32_t block = kDefaultBlock,
                               uint32_t maxBlock = kMaxBlock);
    UniqueIdGenerator(const UniqueIdGenerator&) = delete;
    UniqueIdGenerator& operator=(const UniqueIdGenerator&) = delete;

    // The next id (32-bit, wrapping). Thread-safe.
    uint32_t Next();

    // The next value of the spool-name sequence x = x * 1345 + 9876543, seeded with the current
    // Unix time at first use. Thread-safe; shares the counter's lock.
    uint32_t NextSpoolValue();

    // Writes the counter to UID.DAT when it differs from what the file holds. True when the
    // file holds the counter afterwards (or nothing has been handed out yet).
    bool Save();

    const std::string& SeedPath() const { return path_; }

private:
    void StartLocked();
    void ReserveLocked();
    bool WriteSeedLocked(uint32_t value);

    std::mutex mutex_;
    const std::string path_;
    const Clock now_;
    const uint32_t baseBlock_;
    const uint32_t maxBlock_;
    uint32_t block_;                          // the size of the next reservation
    std::optional<int64_t> lastReservation_;  // when the last block was reserved
    bool started_ = false;
    uint32_t counter_ = 0;   // the last id handed out
    uint32_t reserved_ = 0;  // ids after counter_ covered by UID.DAT
    uint32_t stored_ = 0;    // what UID.DAT holds, when storedKnown_
    bool storedKnown_ = false;
    bool spoolStarted_ = false;
    uint32_t spool_ = 0;
};

// The process-wide generator on PrivateDataDirectory() + "UID.DAT" (the directory is taken at
// first use).
UniqueIdGenerator& ProcessUniqueIds();

inline uint32_t NextUniqueId() {
    return ProcessUniqueIds().Next();
}

// The periodic and shutdown save of the process-wide counter.
inline bool SaveUniqueIdSeed() {
    return ProcessUniqueIds().Save();
}

}  // namespace msgrelay
