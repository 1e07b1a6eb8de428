// The SMSC lock of a long message between routes: claims, ownership, take-over of a dead
// route's claim, racing routes, and the hand-over to the clean-up list.
#include "routing/smsc_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "core/gateway_home.h"
#include "platform/child_process_helpers.h"
#include "platform/files.h"
#include "store/queue_names.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;
using testing::ReadFile;
using testing::WriteFile;

std::string Segment(const char* recipient, uint32_t number, unsigned total, unsigned sequence) {
    return SegmentFileName("", recipient, number, total, sequence, "req");
}

class SmscLockTest : public ::testing::Test {
protected:
    std::string Root() const { return home_ / "Q/"; }
    void Queue(const std::string& relative) { WriteFile(Root() + relative, "[SMS]\r\n"); }
    void Remove(const std::string& relative) { ::unlink((Root() + relative).c_str()); }
    // The whole content of a lock file, zero bytes included.
    std::string LockContent(const std::string& relative) {
        return ReadFile(Root() + relative).value_or("<missing>");
    }
    // Acquires and releases at once, as a route does around one send.
    bool Send(const std::string& name, const char* route, bool failed = false) {
        SmscLock lock;
        if (!AcquireSmscLock(name, Root(), route, &lock)) {
            return false;
        }
        ReleaseSmscLock(name, Root(), route, failed, &lock, sweep_);
        return true;
    }

    GatewayHome home_;
    LockSweepList sweep_{[] { return uint64_t{0}; }};
};

TEST_F(SmscLockTest, TheClaimGoesFromPendingToOwned) {
    const std::string s1 = Segment("4477", 0x3e9, 3, 1);
    Queue(s1);
    SmscLock lock;
    ASSERT_TRUE(AcquireSmscLock(s1, Root(), "SMPP - hub", &lock));
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Path(), Root() + "SAR-4477-3e9.LCK");
    EXPECT_EQ(LockContent("SAR-4477-3e9.LCK"), std::string("Pending:SMPP - hub\0", 19));
    EXPECT_EQ(ReadSmscClaim(lock.Path()), "Pending:SMPP - hub");
    ReleaseSmscLock(s1, Root(), "SMPP - hub", false, &lock, sweep_);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(LockContent("SAR-4477-3e9.LCK"), std::string("SMPP - hub\0", 11));
}

TEST_F(SmscLockTest, AnOwnedMessageWaitsForItsRoute) {
    for (unsigned i = 1; i <= 3; ++i) {
        Queue(Segment("4477", 0x10, 3, i));
    }
    // Route A sent segments 1 and 2.
    ASSERT_TRUE(Send(Segment("4477", 0x10, 3, 1), "A"));
    Remove(Segment("4477", 0x10, 3, 1));
    ASSERT_TRUE(Send(Segment("4477", 0x10, 3, 2), "A"));
    Remove(Segment("4477", 0x10, 3, 2));
    // Route B declines segment 3, before and after A fails on it; A still takes it.
    const std::string s3 = Segment("4477", 0x10, 3, 3);
    SmscLock lock;
    EXPECT_FALSE(AcquireSmscLock(s3, Root(), "B", &lock));
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(Send(s3, "A", /*failed=*/true));
    EXPECT_FALSE(AcquireSmscLock(s3, Root(), "B", &lock));
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-10.LCK"), "A");
    EXPECT_TRUE(AcquireSmscLock(s3, Root(), "A", &lock));
    // Owned already: the claim is not turned back into "Pending:".
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-10.LCK"), "A");
}

TEST_F(SmscLockTest, AHeldLockMakesOtherRoutesWait) {
    const std::string s1 = Segment("4477", 0x11, 2, 1);
    const std::string s2 = Segment("4477", 0x11, 2, 2);
    Queue(s1);
    Queue(s2);
    SmscLock a;
    ASSERT_TRUE(AcquireSmscLock(s1, Root(), "A", &a));
    // While A sends, B can neither claim nor even read the message; not even A's second thread
    // gets in between.
    SmscLock b;
    EXPECT_FALSE(AcquireSmscLock(s2, Root(), "B", &b));
    EXPECT_FALSE(AcquireSmscLock(s2, Root(), "A", &b));
    ReleaseSmscLock(s1, Root(), "A", false, &a, sweep_);
    EXPECT_FALSE(AcquireSmscLock(s2, Root(), "B", &b));
    EXPECT_TRUE(AcquireSmscLock(s2, Root(), "A", &b));
}

// A windowed route sends the next segment while the previous one's submission (holding the
// lock) is still outstanding: it shares that lock, and the message stays closed to everyone
// else until the last share is released.
TEST_F(SmscLockTest, ASharedLockHoldsUntilItsLastShareIsReleased) {
    const std::string s1 = Segment("4477", 0x12, 3, 1);
    const std::string s2 = Segment("4477", 0x12, 3, 2);
    const std::string s3 = Segment("4477", 0x12, 3, 3);
    Queue(s1);
    Queue(s2);
    Queue(s3);
    SmscLock first;
    ASSERT_TRUE(AcquireSmscLock(s1, Root(), "A", &first));
    SmscLock second;
    EXPECT_FALSE(AcquireSmscLock(s2, Root(), "A", &second));  // the flock is this route's own
    SmscLock other;
    EXPECT_FALSE(ShareSmscLock(first, Root() + "SAR-4477-13.LCK", &other));  // another message
    EXPECT_FALSE(other.Held());
    ASSERT_TRUE(ShareSmscLock(first, Root() + "SAR-4477-12.LCK", &second));
    EXPECT_TRUE(second.Held());
    EXPECT_EQ(second.Path(), first.Path());

    Remove(s1);
    ReleaseSmscLock(s1, Root(), "A", false, &first, sweep_);
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(platform::IsLockHeld(second.Path()));
    SmscLock b;
    EXPECT_FALSE(AcquireSmscLock(s3, Root(), "B", &b));
    EXPECT_EQ(ReadSmscClaim(second.Path()), "A");  // owned once the first segment went

    Remove(s2);
    ReleaseSmscLock(s2, Root(), "A", false, &second, sweep_);
    EXPECT_FALSE(platform::IsLockHeld(Root() + "SAR-4477-12.LCK"));
    EXPECT_FALSE(AcquireSmscLock(s3, Root(), "B", &b));  // owned by A: B still declines
    EXPECT_TRUE(AcquireSmscLock(s3, Root(), "A", &b));
}

TEST_F(SmscLockTest, APendingClaimOfACrashedRouteIsTakenOver) {
    const std::string s1 = Segment("4477", 0x12, 2, 1);
    Queue(s1);
    // Route A's process claims the message and dies before it sends anything.
    testing::SignalPipe claimed;
    const pid_t child = testing::ForkChild([&] {
        SmscLock lock;
        if (!AcquireSmscLock(s1, Root(), "A", &lock)) {
            return 1;
        }
        claimed.Send('c');
        testing::WaitToBeKilled();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(claimed.Receive(), 'c');
    SmscLock lock;
    EXPECT_FALSE(AcquireSmscLock(s1, Root(), "B", &lock));  // A is alive and holds it
    testing::KillChild(child);
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-12.LCK"), "Pending:A");

    ASSERT_TRUE(AcquireSmscLock(s1, Root(), "B", &lock));
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-12.LCK"), "Pending:B");
    ReleaseSmscLock(s1, Root(), "B", false, &lock, sweep_);
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-12.LCK"), "B");
}

TEST_F(SmscLockTest, ClaimsAreReadUpToTheFirstZeroByte) {
    const std::string s1 = Segment("4477", 0x13, 2, 1);
    Queue(s1);
    struct Case {
        std::string content;
        bool bMaySend;
        std::string claimAfter;
    };
    // Expected: empty and "Pending:" claims are taken (and rewritten as B's), anything else is
    // an owner; text after the zero byte is not part of the claim.
    const Case cases[] = {
        {"", true, "Pending:B"},
        {std::string("Pending:X\0garbage", 17), true, "Pending:B"},
        {std::string("B\0Pending:X", 11), true, "B"},
        {std::string("Pending:B\0", 10), true, "Pending:B"},
        {std::string("X\0B", 3), false, "X"},
        {"X", false, "X"},
        {std::string("\0X", 2), true, "Pending:B"},
        {"Pending", false, "Pending"},  // not the claim marker: a route of that name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(Root() + "SAR-4477-13.LCK", c.content);
        SmscLock lock;
        EXPECT_EQ(AcquireSmscLock(s1, Root(), "B", &lock), c.bMaySend);
        EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-13.LCK"), c.claimAfter);
    }
}

TEST_F(SmscLockTest, MessagesWithDashesKeepTheirOwnLocks) {
    // A: "44-20" #5 and B: "44" #20 would share SAR-44-20.LCK if names were read from the front.
    const std::string a = Segment("44-20", 5, 2, 1);
    const std::string b = Segment("44", 0x20, 2, 1);
    Queue(a);
    Queue(b);
    ASSERT_TRUE(Send(a, "A"));
    EXPECT_TRUE(Send(b, "B"));
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-44-20-5.LCK"), "A");
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-44-20.LCK"), "B");
    // Same with a "-" ending the prefix: "GW-" + "7" #1 against "" + "GW" #7.
    const std::string c = SegmentFileName("GW-", "7", 1, 2, 1, "req");
    const std::string d = SegmentFileName("", "GW", 7, 2, 1, "req");
    Queue(c);
    Queue(d);
    ASSERT_TRUE(Send(c, "C"));
    EXPECT_TRUE(Send(d, "D"));
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-GW-7-1.LCK"), "C");
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-GW-7.LCK"), "D");
}

TEST_F(SmscLockTest, OnlySegmentsAreLocked) {
    Queue("000003E9.req");
    for (const char* name : {"000003E9.req", "SAR-x-5-0-1.req", "SAR-4477"}) {
        SCOPED_TRACE(name);
        SmscLock lock;
        EXPECT_TRUE(AcquireSmscLock(name, Root(), "A", &lock));
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(platform::ListDirectory(Root(), "*.LCK").size(), 0u);
}

TEST_F(SmscLockTest, TheCheckCanBeSwitchedOff) {
    const std::string s1 = Segment("4477", 0x14, 2, 1);
    const std::string s2 = Segment("4477", 0x14, 2, 2);
    Queue(s1);
    Queue(s2);
    ASSERT_TRUE(Send(s1, "A"));
    home_.SetIni("[SMSGW]\r\nDisableLongMessageSMSCCheck=Yes\r\n");
    SmscLock lock;
    EXPECT_TRUE(AcquireSmscLock(s2, Root(), "B", &lock));
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-14.LCK"), "A");
    home_.SetIni("[SMSGW]\r\nDisableLongMessageSMSCCheck=No\r\n");
    EXPECT_FALSE(AcquireSmscLock(s2, Root(), "B", &lock));
}

TEST_F(SmscLockTest, RacingRoutesAreLetThroughOneAtATime) {
    const std::string s1 = Segment("4477", 0x15, 2, 1);
    Queue(s1);
    constexpr int kRoutes = 8;
    std::barrier start(kRoutes);
    std::barrier held(kRoutes);
    std::atomic<int> granted{0};
    std::vector<std::string> winners(kRoutes);
    std::vector<std::thread> threads;
    for (int r = 0; r < kRoutes; ++r) {
        threads.emplace_back([&, r] {
            const std::string route = "R" + std::to_string(r);
            start.arrive_and_wait();
            SmscLock lock;
            const bool ok = AcquireSmscLock(s1, Root(), route, &lock);
            // Every thread tries while the winner still holds its lock.
            held.arrive_and_wait();
            if (ok) {
                ++granted;
                winners[r] = route;
                ReleaseSmscLock(s1, Root(), route, false, &lock, sweep_);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(granted.load(), 1);
    std::string winner;
    for (const std::string& w : winners) {
        winner += w;
    }
    EXPECT_EQ(ReadSmscClaim(Root() + "SAR-4477-15.LCK"), winner);
}

TEST_F(SmscLockTest, TheLastSegmentHandsTheLockFileToTheSweep) {
    const std::string s1 = Segment("4477", 0x16, 2, 1);
    const std::string s2 = Segment("4477", 0x16, 2, 2);
    Queue(s1);
    Queue(s2);
    ASSERT_TRUE(Send(s1, "A"));
    EXPECT_TRUE(sweep_.ListedLockFiles().empty());  // segment 2 is still queued
    Remove(s1);
    // The segment being released does not count, whether it is already deleted or not.
    ASSERT_TRUE(Send(s2, "A"));
    EXPECT_EQ(sweep_.ListedLockFiles(), std::vector<std::string>{Root() + "SAR-4477-16.LCK"});
    Remove(s2);
    ASSERT_TRUE(Send(s2, "A", true));
    EXPECT_EQ(sweep_.ListedLockFiles().size(), 1u);  // listed once
}

TEST_F(SmscLockTest, LocksLiveBesideSegmentsInSubdirectories) {
    const std::string s1 = "route1/" + Segment("4477", 0x17, 2, 1);
    Queue(s1);
    ASSERT_TRUE(Send(s1, "A"));
    EXPECT_EQ(ReadSmscClaim(Root() + "route1/SAR-4477-17.LCK"), "A");
    EXPECT_FALSE(testing::Exists(Root() + "SAR-4477-17.LCK"));
}

}  // namespace
}  // namespace msgrelay
