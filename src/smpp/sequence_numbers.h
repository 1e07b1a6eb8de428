// Sequence numbers of SMPP requests, one counter per connection.
//
// A counter belongs to a connection generation: a number handed out once per accepted or
// connected socket (NewConnectionGeneration) and never reused for the life of the process.
// Keying by the bare descriptor would let a new connection inherit the counter of a closed one,
// because Linux hands the lowest free descriptor out again at once.
//
// Numbers run 1..0x7FFFFFFF and wrap to 1: 0 is never sent (peers read a response with sequence
// 0 as unmatched) and bit 31 is never set. A bind restarts the counter (Reset) at the
// configured initial sequence: 1, or with [SMSGW] SMPPSeqRandom a yes-value a pseudo-random
// start, so a reconnecting route does not reuse the numbers of its previous session.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace msgrelay::smpp {

inline constexpr uint32_t kMaxSequenceNumber = 0x7FFFFFFF;

// A fresh connection generation, unique for the life of the process (never 0). Thread-safe.
uint64_t NewConnectionGeneration();

// The start value that a seed stands for: the seed masked to 31 bits, 0 replaced by 1.
uint32_t SequenceStartFromSeed(uint32_t seed);

// The seed that follows `seed`: seed * 1345 + 9876543 in 32-bit arithmetic.
uint32_t AdvanceSequenceSeed(uint32_t seed);

// The pseudo-random start values, under their own lock. The seed is taken from `firstSeed` at
// the first call of NextStart and advanced by AdvanceSequenceSeed before each start.
class RandomSequenceStart {
public:
    explicit RandomSequenceStart(std::function<uint32_t()> firstSeed);

    // A start in 1..0x7FFFFFFF. Thread-safe.
    uint32_t NextStart();

private:
    std::mutex mutex_;
    std::function<uint32_t()> firstSeed_;
    bool seeded_ = false;  // guarded by mutex_
    uint32_t seed_ = 0;    // guarded by mutex_
};

// The counters of all live connections, under one lock.
class SequenceNumbers {
public:
    // `initialSequence` gives the start of a new or reset counter; values outside
    // 1..0x7FFFFFFF are brought into range (masked to 31 bits, 0 becomes 1).
    explicit SequenceNumbers(std::function<uint32_t()> initialSequence);

    // The number for the next request on `generation`, then advances its counter. A generation
    // without a counter gets one at the initial sequence. Result: 1..0x7FFFFFFF.
    uint32_t Next(uint64_t generation);

    // Restarts the counter of `generation` at a fresh initial sequence (before a bind).
    void Reset(uint64_t generation);

    // Drops the counter of a closed connection. Unknown generations are ignored.
    void Forget(uint64_t generation);

    // True while `generation` has a counter.
    bool Has(uint64_t generation) const;

private:
    uint32_t InitialInRange() const;

    std::function<uint32_t()> initialSequence_;
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, uint32_t> next_;  // guarded by mutex_: generation -> next number
};

// The start that the settings ask for: 1, or with [SMSGW] SMPPSeqRandom a yes-value the next
// value of the process-wide RandomSequenceStart (seeded from the millisecond clock).
uint32_t ConfiguredInitialSequence();

// The process-wide counters, started by ConfiguredInitialSequence.
SequenceNumbers& ProcessSequenceNumbers();

}  // namespace msgrelay::smpp
