/*
 * Keeps one sequence counter per connection generation in a map under a single mutex: Next creates
 * a missing counter at the configured start and advances it, Reset restarts it before a bind, and
 * Forget drops it when the connection closes. Starts come from ConfiguredInitialSequence, which
 * checks the setting on each call and, for random starts, draws from one process-wide
 * RandomSequenceStart. IntoRange keeps every start within 1..0x7FFFFFFF.
 */
#include "smpp/sequence_numbers.h"

#include <atomic>
#include <utility>

#include "acctstore/acctstore.h"
#include "platform/clock.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"

namespace msgrelay::smpp {

namespace {

uint32_t IntoRange(uint32_t value) {
    // For example, 0x80000000 masks to 0 and becomes 1, and 0xFFFFFFFF becomes 0x7FFFFFFF.
    value &= kMaxSequenceNumber;
    return value == 0 ? 1 : value;
}

}  // namespace

uint64_t NewConnectionGeneration() {
    static std::atomic<uint64_t> last{0};
    // A relaxed order is enough because only uniqueness matters. Adding 1 to the old value makes
    // the first generation 1, so 0 is never handed out.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t SequenceStartFromSeed(uint32_t seed) {
    return IntoRange(seed);
}

uint32_t AdvanceSequenceSeed(uint32_t seed) {
    return seed * 1345u + 9876543u;
}

RandomSequenceStart::RandomSequenceStart(std::function<uint32_t()> firstSeed)
    : firstSeed_(std::move(firstSeed)) {}

uint32_t RandomSequenceStart::NextStart() {
    std::lock_guard lock(mutex_);
    if (!seeded_) {
        seed_ = firstSeed_();
        seeded_ = true;
    }
    // The seed is advanced before every start, the first one included, so the first start is the
    // clock value after one step rather than the raw value. Multiplication wraps modulo 2^32.
    seed_ = AdvanceSequenceSeed(seed_);
    return SequenceStartFromSeed(seed_);
}

SequenceNumbers::SequenceNumbers(std::function<uint32_t()> initialSequence)
    : initialSequence_(std::move(initialSequence)) {}

uint32_t SequenceNumbers::InitialInRange() const {
    return IntoRange(initialSequence_());
}

uint32_t SequenceNumbers::Next(uint64_t generation) {
    // The start is drawn outside the lock: it may read the settings file.
    std::unique_lock lock(mutex_);
    auto it = next_.find(generation);
    // If another thread created the counter while the lock was released, try_emplace keeps that
    // counter and the start drawn here is discarded.
    if (it == next_.end()) {
        lock.unlock();
        const uint32_t start = InitialInRange();
        lock.lock();
        it = next_.try_emplace(generation, start).first;
    }
    const uint32_t current = it->second;
    // The counter returns 0x7FFFFFFF once and then continues at 1.
    it->second = current >= kMaxSequenceNumber ? 1 : current + 1;
    return current;
}

void SequenceNumbers::Reset(uint64_t generation) {
    const uint32_t start = InitialInRange();
    std::lock_guard lock(mutex_);
    next_[generation] = start;
}

void SequenceNumbers::Forget(uint64_t generation) {
    std::lock_guard lock(mutex_);
    next_.erase(generation);
}

bool SequenceNumbers::Has(uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return next_.count(generation) != 0;
}

uint32_t ConfiguredInitialSequence() {
    static RandomSequenceStart random([] { return platform::TickCount(); });
    char value[32] = {};
    // The setting is looked up at every new or reset counter, not once per process.
    SMSIniGetProfileString("SMSGW", SmppKey("SMPPSeqRandom").name.data(), "No", value, sizeof value);
    return IsYesSetting(value) ? random.NextStart() : 1;
}

SequenceNumbers& ProcessSequenceNumbers() {
    static SequenceNumbers numbers(ConfiguredInitialSequence);
    return numbers;
}

}  // namespace msgrelay::smpp
