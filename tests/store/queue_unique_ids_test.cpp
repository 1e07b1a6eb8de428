// Unique ids: where the counter starts, the reservation kept ahead of it in UID.DAT, and that
// no id repeats after a crash (a new generator on the same file, without a save).
#include "store/unique_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "queue_test_support.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::ReadSeed;
using testing::SeedBytes;
using testing::TempDir;
using testing::WriteFile;

constexpr int64_t kNow = 1700000000;

UniqueIdGenerator::Clock FixedClock(int64_t value) {
    return [value] { return value; };
}

TEST(UniqueIds, StartingPoint) {
    struct Case {
        const char* name;
        std::optional<std::string> seedFile;  // nullopt: no UID.DAT
        uint32_t firstId;
    };
    const Case cases[] = {
        {"missing UID.DAT starts at the current time", std::nullopt, kNow + 1},
        {"a short UID.DAT starts at the current time", std::string("\x01\x02", 2), kNow + 1},
        {"an empty UID.DAT starts at the current time", std::string(), kNow + 1},
        {"a stored value is continued", SeedBytes(5000), 5001},
        {"only the first four bytes count", SeedBytes(5000) + "junk", 5001},
        {"a stored value far below the clock is still continued", SeedBytes(7), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string seed = dir / "UID.DAT";
        if (c.seedFile) {
            WriteFile(seed, *c.seedFile);
        }
        UniqueIdGenerator ids(seed, FixedClock(kNow));
        EXPECT_EQ(ids.Next(), c.firstId);
        EXPECT_EQ(ids.Next(), c.firstId + 1);
    }
}

TEST(UniqueIds, StoredValueCoversEveryIdHandedOut) {
    constexpr uint32_t kTaken = 250;
    for (const uint32_t block : {1u, 10u, 100u}) {
        SCOPED_TRACE(block);
        TempDir dir;
        const std::string seed = dir / "UID.DAT";
        UniqueIdGenerator ids(seed, FixedClock(kNow), block, block);
        uint32_t writes = 0;
        std::optional<uint32_t> last;
        for (uint32_t i = 0; i < kTaken; ++i) {
            const uint32_t id = ids.Next();
            const std::optional<uint32_t> stored = ReadSeed(seed);
            ASSERT_TRUE(stored.has_value());
            ASSERT_GE(*stored, id) << "id " << id << " handed out beyond the reservation";
            writes += stored != last ? 1 : 0;
            last = stored;
        }
        // A reservation per block, not per id.
        EXPECT_EQ(writes, (kTaken + block - 1) / block);
    }
}

// Every reservation is flushed to disk, so under load the blocks grow; after a quiet minute
// they shrink back.
TEST(UniqueIds, ReservationsGrowUnderLoadAndShrinkWhenQuiet) {
    TempDir dir;
    const std::string seed = dir / "UID.DAT";
    WriteFile(seed, SeedBytes(0));
    int64_t now = kNow;
    UniqueIdGenerator ids(
        seed, [&now] { return now; }, 10, 40);
    struct Step {
        int64_t secondsLater;  // before this block's first id
        uint32_t stored;       // UID.DAT once that id is handed out
    };
    const Step steps[] = {
        {0, 10},    // the base block
        {1, 30},    // used up within a second: twice as large
        {0, 70},    // and again
        {1, 110},   // no larger than the maximum
        {61, 120},  // after a quiet minute, the base block again
        {30, 130},  // slower than a second, quicker than a minute: kept
        {2, 140},
    };
    for (const Step& step : steps) {
        now += step.secondsLater;
        uint32_t last = ids.Next();  // the previous block is used up: this one reserves
        EXPECT_EQ(ReadSeed(seed), step.stored) << "after id " << last;
        while (last < step.stored) {
            last = ids.Next();
        }
    }
}

TEST(UniqueIds, CrashNeverRepeatsAnId) {
    struct Case {
        uint32_t block;
        int taken;
        int64_t clockAfterCrash;  // the clock may have gone back
    };
    const Case cases[] = {
        {1000, 1, kNow},        {1000, 999, kNow}, {1000, 1000, kNow},      {1000, 1001, kNow},
        {10, 37, kNow - 86400}, {1, 5, kNow},      {1000, 2500, kNow + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.block << " taken " << c.taken);
        TempDir dir;
        const std::string seed = dir / "UID.DAT";
        uint32_t highest = 0;
        {
            UniqueIdGenerator before(seed, FixedClock(kNow), c.block);
            for (int i = 0; i < c.taken; ++i) {
                highest = before.Next();
            }
            // Destroyed without Save: the process died.
        }
        UniqueIdGenerator after(seed, FixedClock(c.clockAfterCrash), c.block);
        EXPECT_GT(after.Next(), highest);
    }
}

TEST(UniqueIds, SaveWritesTheCounterSoARestartWastesNothing) {
    TempDir dir;
    const std::string seed = dir / "UID.DAT";
    WriteFile(seed, SeedBytes(100));
    UniqueIdGenerator ids(seed, FixedClock(kNow), 1000);
    EXPECT_TRUE(ids.Save());  // nothing handed out: nothing to write
    EXPECT_EQ(ReadSeed(seed), 100u);
    for (int i = 0; i < 15; ++i) {
        ids.Next();
    }
    EXPECT_EQ(ReadSeed(seed), 1100u);
    EXPECT_TRUE(ids.Save());
    EXPECT_EQ(ReadSeed(seed), 115u);

    // The same generator carries on and reserves again before its next id.
    EXPECT_EQ(ids.Next(), 116u);
    EXPECT_GE(*ReadSeed(seed), 116u);

    // A restart after a save continues right above the saved counter.
    EXPECT_TRUE(ids.Save());
    UniqueIdGenerator restarted(seed, FixedClock(kNow), 1000);
    EXPECT_EQ(restarted.Next(), 117u);
}

// Two processes on one data directory (the gateway and `msgrelay send`): each reservation
// starts above what the other reserved, and a save never hands back ids the other has used.
TEST(UniqueIds, TwoGeneratorsOnOneSeedFileNeverShareAnId) {
    TempDir dir;
    const std::string seed = dir / "UID.DAT";
    WriteFile(seed, SeedBytes(100));
    UniqueIdGenerator gateway(seed, FixedClock(kNow), 10);
    std::set<uint32_t> seen;
    const auto take = [&](UniqueIdGenerator& ids, int count) {
        for (int i = 0; i < count; ++i) {
            const uint32_t id = ids.Next();
            EXPECT_TRUE(seen.insert(id).second) << "id " << id << " handed out twice";
        }
    };
    take(gateway, 3);  // the gateway holds 101-110
    {
        UniqueIdGenerator send(seed, FixedClock(kNow), 10);
        take(send, 2);
        EXPECT_TRUE(send.Save());  // hands back what it did not use
    }
    EXPECT_TRUE(gateway.Save());  // must not lower the file below the other's ids
    take(gateway, 25);            // through its block and into new ones
    UniqueIdGenerator restarted(seed, FixedClock(kNow), 10);
    take(restarted, 5);
    take(gateway, 5);
}

TEST(UniqueIds, CounterWrapsAroundAndStaysUniqueAcrossACrash) {
    TempDir dir;
    const std::string seed = dir / "UID.DAT";
    WriteFile(seed, SeedBytes(0xFFFFFFFE));
    std::vector<uint32_t> handedOut;
    {
        UniqueIdGenerator ids(seed, FixedClock(kNow), 10);
        for (int i = 0; i < 4; ++i) {
            handedOut.push_back(ids.Next());
        }
    }
    EXPECT_EQ(handedOut, (std::vector<uint32_t>{0xFFFFFFFF, 0, 1, 2}));
    UniqueIdGenerator after(seed, FixedClock(kNow), 10);
    const uint32_t next = after.Next();
    EXPECT_EQ(std::count(handedOut.begin(), handedOut.end(), next), 0) << next;
    EXPECT_GT(next, 2u);
}

TEST(UniqueIds, ThreadsNeverShareAnId) {
    TempDir dir;
    const std::string seed = dir / "UID.DAT";
    UniqueIdGenerator ids(seed, FixedClock(kNow), 100);
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                taken[t].push_back(ids.Next());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<uint32_t> all;
    for (const auto& list : taken) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_GE(*ReadSeed(seed), *all.rbegin());
}

TEST(UniqueIds, AnUnwritableSeedStillGivesConsecutiveIds) {
    TempDir dir;
    WriteFile(dir / "file", "not a directory");
    UniqueIdGenerator ids(dir / "file/UID.DAT", FixedClock(kNow), 10);
    for (uint32_t i = 1; i <= 25; ++i) {
        EXPECT_EQ(ids.Next(), static_cast<uint32_t>(kNow) + i);
    }
    EXPECT_FALSE(ids.Save());
}

}  // namespace
}  // namespace msgrelay
