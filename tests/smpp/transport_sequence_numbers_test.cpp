// Sequence numbers per connection generation, the seed arithmetic of the random start and the
// SMPPSeqRandom setting. Expected seed values were worked out with 32-bit modular arithmetic
// (x * 1345 + 9876543 mod 2^32) outside this code.
#include "smpp/sequence_numbers.h"
#include "smpp/settings_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

// A start source that returns the same value on every call, so each counter created or reset
// starts there.
std::function<uint32_t()> Fixed(uint32_t start) {
    return [start] { return start; };
}

// The first Next of a generation returns the start value itself, not the value after it.
TEST(SequenceNumbersTest, CountsUpFromTheInitialSequence) {
    SequenceNumbers numbers(Fixed(1));
    const uint64_t generation = NewConnectionGeneration();
    EXPECT_EQ(numbers.Next(generation), 1u);
    EXPECT_EQ(numbers.Next(generation), 2u);
    EXPECT_EQ(numbers.Next(generation), 3u);
}

// Numbers stay within 1 to 0x7FFFFFFF; the number after the largest one is 1.
TEST(SequenceNumbersTest, WrapsFromTheLargestNumberToOne) {
    SequenceNumbers numbers(Fixed(0x7FFFFFFE));
    const uint64_t generation = NewConnectionGeneration();
    EXPECT_EQ(numbers.Next(generation), 0x7FFFFFFEu);
    EXPECT_EQ(numbers.Next(generation), 0x7FFFFFFFu);
    EXPECT_EQ(numbers.Next(generation), 1u);  // never 0, never 0x80000000
    EXPECT_EQ(numbers.Next(generation), 2u);
}

TEST(SequenceNumbersTest, InitialValuesOutsideTheRangeAreBroughtIntoIt) {
    struct Case {
        uint32_t initial;
        uint32_t first;
        uint32_t second;
    };
    // The start is masked to 31 bits, and a result of 0 is lifted to 1; for example, 0x80000005
    // masks to 5.
    const Case cases[] = {
        {0x00000000, 1, 2},           // 0 is not a sequence number
        {0x80000000, 1, 2},           // only bit 31: masked to 0, then 1
        {0xFFFFFFFF, 0x7FFFFFFF, 1},  // bit 31 dropped, then the wrap
        {0x80000005, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        SequenceNumbers numbers(Fixed(c.initial));
        const uint64_t generation = NewConnectionGeneration();
        EXPECT_EQ(numbers.Next(generation), c.first);
        EXPECT_EQ(numbers.Next(generation), c.second);
    }
}

TEST(SequenceNumbersTest, GenerationsAreUniqueAndNeverZero) {
    const uint64_t a = NewConnectionGeneration();
    const uint64_t b = NewConnectionGeneration();
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
}

// Counters are kept per generation, so calls interleaved on two generations each count on their
// own.
TEST(SequenceNumbersTest, TwoGenerationsNeverShareACounter) {
    SequenceNumbers numbers(Fixed(1));
    const uint64_t first = NewConnectionGeneration();
    const uint64_t second = NewConnectionGeneration();
    EXPECT_EQ(numbers.Next(first), 1u);
    EXPECT_EQ(numbers.Next(first), 2u);
    EXPECT_EQ(numbers.Next(second), 1u);
    EXPECT_EQ(numbers.Next(first), 3u);
    EXPECT_EQ(numbers.Next(second), 2u);
}

// A closed connection's descriptor comes back at once for the next one; the new connection has
// a new generation and must not continue the old counter.
TEST(SequenceNumbersTest, ANewConnectionOnAReusedDescriptorStartsAfresh) {
    SequenceNumbers numbers(Fixed(1));
    const uint64_t closed = NewConnectionGeneration();
    for (int i = 0; i < 5; ++i) {
        numbers.Next(closed);
    }
    // Forget drops the counter, and Has reports that it is gone.
    numbers.Forget(closed);
    EXPECT_FALSE(numbers.Has(closed));
    const uint64_t reopened = NewConnectionGeneration();
    EXPECT_EQ(numbers.Next(reopened), 1u);
    EXPECT_TRUE(numbers.Has(reopened));
}

TEST(SequenceNumbersTest, ForgetLeavesOtherGenerationsAlone) {
    SequenceNumbers numbers(Fixed(1));
    const uint64_t kept = NewConnectionGeneration();
    const uint64_t dropped = NewConnectionGeneration();
    numbers.Next(kept);
    numbers.Next(dropped);
    numbers.Forget(dropped);
    // Forgetting a generation that has no counter is a no-op.
    numbers.Forget(NewConnectionGeneration());  // unknown: ignored
    EXPECT_TRUE(numbers.Has(kept));
    EXPECT_EQ(numbers.Next(kept), 2u);
    // The forgotten generation gets a new counter at the start value.
    EXPECT_EQ(numbers.Next(dropped), 1u);
}

// The start source is called once each time a counter is created or reset, which gives 100, then
// 200, then 300.
TEST(SequenceNumbersTest, ResetStartsAtAFreshInitialSequence) {
    uint32_t nextStart = 100;
    SequenceNumbers numbers([&nextStart] {
        const uint32_t start = nextStart;
        nextStart += 100;
        return start;
    });
    const uint64_t generation = NewConnectionGeneration();
    EXPECT_EQ(numbers.Next(generation), 100u);
    EXPECT_EQ(numbers.Next(generation), 101u);
    numbers.Reset(generation);
    EXPECT_EQ(numbers.Next(generation), 200u);
    EXPECT_EQ(numbers.Next(generation), 201u);
    // Reset of a generation without a counter creates it.
    const uint64_t fresh = NewConnectionGeneration();
    numbers.Reset(fresh);
    EXPECT_TRUE(numbers.Has(fresh));
    EXPECT_EQ(numbers.Next(fresh), 300u);
}

// Four threads take 2000 numbers each from one counter.
TEST(SequenceNumbersTest, ConcurrentCallersOnOneGenerationGetDistinctNumbers) {
    SequenceNumbers numbers(Fixed(1));
    const uint64_t generation = NewConnectionGeneration();
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                seen[t].push_back(numbers.Next(generation));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<uint32_t> all;
    for (const auto& list : seen) {
        all.insert(list.begin(), list.end());
    }
    // 8000 distinct values whose smallest is 1 and largest is 8000 must be exactly 1 to 8000: no
    // number was skipped or handed out twice.
    ASSERT_EQ(all.size(), size_t{kThreads * kEach});
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), uint32_t{kThreads * kEach});
}

// AdvanceSequenceSeed returns seed * 1345 + 9876543, wrapped to 32 bits.
TEST(SequenceSeedTest, AdvanceFollowsTheLinearRecurrence) {
    struct Case {
        uint32_t seed;
        uint32_t next;
    };
    const Case cases[] = {
        {0x00000000, 9876543},     // 0 * 1345 + 9876543
        {0x00000001, 9877888},     // 1345 + 9876543
        {0xFFFFFFFF, 9875198},     // -1345 + 9876543
        {0x12345678, 0xA59100B7},  // 305419896 * 1345 + 9876543 mod 2^32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdvanceSequenceSeed(c.seed), c.next) << c.seed;
    }
}

// Keeps the low 31 bits of the seed and lifts 0 to 1, the same rule SequenceNumbers applies to its
// start.
TEST(SequenceSeedTest, StartIsTheSeedMaskedIntoRange) {
    EXPECT_EQ(SequenceStartFromSeed(0), 1u);
    EXPECT_EQ(SequenceStartFromSeed(0x80000000), 1u);
    EXPECT_EQ(SequenceStartFromSeed(0xFFFFFFFF), 0x7FFFFFFFu);
    EXPECT_EQ(SequenceStartFromSeed(0x80000005), 5u);
    EXPECT_EQ(SequenceStartFromSeed(0x12345678), 0x12345678u);
}

// The first seed comes from the supplied function. Each NextStart advances the seed, then masks
// it, so the first start is the successor of the seed 0, 9876543 (0x0096B43F), not the seed
// itself.
TEST(SequenceSeedTest, RandomStartsFollowTheSeedChainFromTheFirstSeed) {
    int seedCalls = 0;
    RandomSequenceStart random([&seedCalls] {
        ++seedCalls;
        return 0u;
    });
    // Seeds 9876543, 9876543 * 1345 + 9876543, ... masked to 31 bits.
    EXPECT_EQ(random.NextStart(), 0x0096B43Fu);
    EXPECT_EQ(random.NextStart(), 0x185FB33Eu);
    EXPECT_EQ(random.NextStart(), 0x0F636CFDu);
    EXPECT_EQ(random.NextStart(), 0x59F6517Cu);
    EXPECT_EQ(seedCalls, 1);  // the clock is read once, on first use
}

TEST(SequenceSeedTest, ASeedWhoseSuccessorMasksToZeroStartsAtOne) {
    // 0x2BDF2681 * 1345 + 9876543 = 0x80000000 mod 2^32 (found with the inverse of 1345
    // mod 2^31): only bit 31 set.
    ASSERT_EQ(AdvanceSequenceSeed(0x2BDF2681), 0x80000000u);
    // With bit 31 set as well the successor is exactly 0.
    ASSERT_EQ(AdvanceSequenceSeed(0xABDF2681), 0u);
    // The successor masks to 0 and is lifted to 1; the second case below shows the same for a
    // successor of exactly 0.
    RandomSequenceStart fromBit31([] { return 0x2BDF2681u; });
    EXPECT_EQ(fromBit31.NextStart(), 1u);
    RandomSequenceStart fromZero([] { return 0xABDF2681u; });
    EXPECT_EQ(fromZero.NextStart(), 1u);
}

// The edge seeds above, plus other values, run 20000 steps each to check that no start leaves 1 to
// kMaxSequenceNumber.
TEST(SequenceSeedTest, RandomStartsStayInRange) {
    const uint32_t firstSeeds[] = {0,          1,          0x7FFFFFFF, 0x80000000,
                                   0xFFFFFFFF, 0x2BDF2681, 0xABDF2681, 0xDEADBEEF};
    for (uint32_t firstSeed : firstSeeds) {
        RandomSequenceStart random([firstSeed] { return firstSeed; });
        for (int i = 0; i < 20000; ++i) {
            const uint32_t start = random.NextStart();
            ASSERT_GE(start, 1u) << firstSeed << " step " << i;
            ASSERT_LE(start, kMaxSequenceNumber) << firstSeed << " step " << i;
        }
    }
}

// As the cases show, a value starting with 'Y' or 'y' counts as yes, and so do "1" and "10".
// "true" and "on" count in any case, but only as the whole value. Other digits, a leading space,
// "T" and longer words such as "TRUEX" or "Onward" do not count.
TEST(YesSettingTest, RecognisesTheYesValues) {
    struct Case {
        const char* value;
        bool yes;
    };
    const Case cases[] = {
        {"Yes", true},    {"yes", true},     {"Y", true},     {"yep", true}, {"1", true},
        {"10", true},     {"TRUE", true},    {"true", true},  {"On", true},  {"ON", true},
        {"on", true},     {"", false},       {"No", false},   {"0", false},  {"Off", false},
        {"TRUEX", false}, {"Onward", false}, {" Yes", false}, {"T", false},  {"2", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsYesSetting(c.value), c.yes) << '"' << c.value << '"';
    }
}

// Points the settings at a temporary SMSGW.INI; TearDown passes nullptr so that file name does not
// stay set past the test.
class ConfiguredInitialSequenceTest : public ::testing::Test {
protected:
    void TearDown() override { SMSIniSetFilename(nullptr); }

    void UseIni(const std::string& content) {
        testing::WriteFile(dir_ / "SMSGW.INI", content);
        SMSIniSetFilename((dir_ / "SMSGW.INI").c_str());
    }

    testing::TempDir dir_;
};

// Both SMPPSeqRandom=No and a missing key give 1 on every call.
TEST_F(ConfiguredInitialSequenceTest, StartsAtOneUnlessRandomIsSet) {
    UseIni("[SMSGW]\r\nSMPPSeqRandom=No\r\n");
    EXPECT_EQ(ConfiguredInitialSequence(), 1u);
    EXPECT_EQ(ConfiguredInitialSequence(), 1u);
    UseIni("[SMSGW]\r\nDebug=Yes\r\n");
    EXPECT_EQ(ConfiguredInitialSequence(), 1u);
}

TEST_F(ConfiguredInitialSequenceTest, RandomStartsAreInRangeAndChained) {
    UseIni("[SMSGW]\r\nSMPPSeqRandom=Yes\r\n");
    // The first draw has no predecessor to check, so only its range is asserted.
    uint32_t previous = ConfiguredInitialSequence();
    ASSERT_GE(previous, 1u);
    ASSERT_LE(previous, kMaxSequenceNumber);
    for (int i = 0; i < 50; ++i) {
        const uint32_t start = ConfiguredInitialSequence();
        ASSERT_GE(start, 1u);
        ASSERT_LE(start, kMaxSequenceNumber);
        // The successor mod 2^31 depends only on the seed mod 2^31, which the start keeps
        // (unless the seed masked to 0 and the start was lifted to 1).
        if (previous != 1) {
            EXPECT_EQ(start, SequenceStartFromSeed(AdvanceSequenceSeed(previous))) << i;
        }
        previous = start;
    }
}

}  // namespace
}  // namespace msgrelay::smpp
