// The deferred clean-up of SMSC lock files, on an injected clock.
#include "routing/lock_sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "store/queue_names.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::TempDir;
using testing::WriteFile;

class LockSweepTest : public ::testing::Test {
protected:
    LockSweepTest() {
        segments_ = {SegmentFileName("", "44-20", 5, 2, 1, "req"),
                     SegmentFileName("", "44-20", 5, 2, 2, "req")};
        for (const std::string& name : segments_) {
            WriteFile(dir_ / name, "[SMS]\r\n");
        }
        WriteFile(LockPath(), "A");
        message_ = *ParseSegmentName(segments_[0]);
    }

    std::string LockPath() const { return dir_ / "SAR-44-20-5.LCK"; }
    void RemoveSegments() {
        for (const std::string& name : segments_) {
            ::unlink((dir_ / name).c_str());
        }
    }

    TempDir dir_;
    std::vector<std::string> segments_;
    SegmentName message_;
    uint64_t now_ = 1'000'000;
    LockSweepList list_{[this] { return now_; }};
};

TEST_F(LockSweepTest, ALockFileGoesFifteenSecondsAfterItsLastSegment) {
    list_.Add(dir_.Path(), message_);
    RemoveSegments();
    struct Step {
        uint64_t elapsed;  // since the entry was added
        bool lockRemains;
    };
    // Expected: entries are looked at when older than 15000 ms.
    const Step steps[] = {{0, true}, {14999, true}, {15000, true}, {15001, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.elapsed);
        now_ = 1'000'000 + step.elapsed;
        list_.Sweep(false);
        EXPECT_EQ(Exists(LockPath()), step.lockRemains);
        EXPECT_EQ(list_.ListedLockFiles().empty(), !step.lockRemains);
    }
}

TEST_F(LockSweepTest, AForcedSweepDeletesAtOnce) {
    list_.Add(dir_.Path(), message_);
    RemoveSegments();
    list_.Sweep(true);
    EXPECT_FALSE(Exists(LockPath()));
    EXPECT_TRUE(list_.ListedLockFiles().empty());
}

TEST_F(LockSweepTest, QueuedSegmentsKeepTheLockFileAndRestartTheWait) {
    list_.Add(dir_.Path(), message_);
    now_ += 15001;
    list_.Sweep(false);  // a segment is still queued (waiting for a retry): look again later
    EXPECT_TRUE(Exists(LockPath()));
    EXPECT_EQ(list_.ListedLockFiles(), std::vector<std::string>{LockPath()});

    RemoveSegments();
    now_ += 15000;  // 15 s after the last look, not more
    list_.Sweep(false);
    EXPECT_TRUE(Exists(LockPath()));
    now_ += 1;
    list_.Sweep(false);
    EXPECT_FALSE(Exists(LockPath()));
}

TEST_F(LockSweepTest, SegmentsOfOtherMessagesDoNotCount) {
    RemoveSegments();
    // "44" #20 reads as "44-20" #5's base and number only from the front.
    WriteFile(dir_ / SegmentFileName("", "44", 0x20, 2, 1, "req"), "x");
    WriteFile(dir_ / SegmentFileName("", "44-20", 6, 2, 1, "req"), "x");
    list_.Add(dir_.Path(), message_);
    list_.Sweep(true);
    EXPECT_FALSE(Exists(LockPath()));
}

TEST_F(LockSweepTest, AHeldLockFileIsLeftToItsHolder) {
    list_.Add(dir_.Path(), message_);
    RemoveSegments();
    {
        platform::LockFile route = platform::LockFile::TryAcquire(LockPath());
        ASSERT_TRUE(route.Held());
        list_.Sweep(true);
        EXPECT_TRUE(Exists(LockPath()));
        EXPECT_EQ(list_.ListedLockFiles().size(), 1u);
    }
    list_.Sweep(true);
    EXPECT_FALSE(Exists(LockPath()));
}

TEST_F(LockSweepTest, AnEntryWhoseLockFileIsGoneIsDropped) {
    list_.Add(dir_.Path(), message_);
    ::unlink(LockPath().c_str());
    list_.Sweep(true);
    EXPECT_TRUE(list_.ListedLockFiles().empty());
    EXPECT_FALSE(Exists(LockPath()));  // not created again by the sweep
}

TEST_F(LockSweepTest, ALockFileIsListedOnce) {
    list_.Add(dir_.Path(), message_);
    now_ += 10000;
    list_.Add(dir_.Path(), *ParseSegmentName(segments_[1]));
    EXPECT_EQ(list_.ListedLockFiles().size(), 1u);
    RemoveSegments();
    // The first stamp counts: 15001 ms after it the file goes.
    now_ += 5001;
    list_.Sweep(false);
    EXPECT_FALSE(Exists(LockPath()));
}

TEST_F(LockSweepTest, ReleasesMayAddWhileASweepRuns) {
    RemoveSegments();
    std::vector<std::string> locks;
    for (uint32_t n = 100; n < 140; ++n) {
        const auto name = ParseSegmentName(SegmentFileName("", "4477", n, 2, 1, "req"));
        locks.push_back(dir_ / name->LockFileName());
        WriteFile(locks.back(), "A");
    }
    std::thread adder([&] {
        for (uint32_t n = 100; n < 140; ++n) {
            list_.Add(dir_.Path(), *ParseSegmentName(SegmentFileName("", "4477", n, 2, 1, "req")));
        }
    });
    for (int i = 0; i < 20; ++i) {
        list_.Sweep(true);
    }
    adder.join();
    list_.Sweep(true);
    for (const std::string& lock : locks) {
        EXPECT_FALSE(Exists(lock)) << lock;
    }
    EXPECT_TRUE(list_.ListedLockFiles().empty());
}

// Start-up after a kill: the lock files the dead run never swept go, in the queue directory and
// its subdirectories, except those of messages with a segment still queued, those some holder
// has locked, and lock files that are no long message's.
TEST(LeftoverLockFilesTest, OnlyUnheldLockFilesOfMessagesWithNoSegmentQueuedAreRemoved) {
    TempDir root;
    const auto lockOf = [](uint32_t number) {
        return ParseSegmentName(SegmentFileName("", "4477", number, 2, 1, "req"))->LockFileName();
    };
    const std::string done = root / lockOf(0x10);    // every segment sent
    const std::string queued = root / lockOf(0x11);  // segment 2 still queued
    const std::string held = root / lockOf(0x12);    // a route holds it right now
    const std::string inUser = root / ("alice/" + lockOf(0x13));
    const std::string other = root / "QCACHE.LCK";  // not a long message's
    for (const std::string& path : {done, queued, held, inUser, other}) {
        WriteFile(path, "SMPP - hub");
    }
    WriteFile(root / SegmentFileName("", "4477", 0x11, 2, 2, "req"), "[SMS]\r\n");
    WriteFile(root / SegmentFileName("", "4477", 0x10, 3, 1, "ERR"), "[SMS]\r\n");  // given up
    platform::LockFile holder = platform::LockFile::TryAcquire(held);
    ASSERT_TRUE(holder.Held());

    EXPECT_EQ(SweepLeftoverLockFiles(root.Path()), 2u);
    EXPECT_FALSE(Exists(done));
    EXPECT_FALSE(Exists(inUser));
    EXPECT_TRUE(Exists(queued));
    EXPECT_TRUE(Exists(held));
    EXPECT_TRUE(Exists(other));
}

}  // namespace
}  // namespace msgrelay
