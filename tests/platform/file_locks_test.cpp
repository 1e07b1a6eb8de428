// Claims on queue files and lock files, raced between threads and between processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "child_process_helpers.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::Exists;
using msgrelay::testing::FileMode;
using msgrelay::testing::ForkChild;
using msgrelay::testing::KillChild;
using msgrelay::testing::SignalPipe;
using msgrelay::testing::TempDir;
using msgrelay::testing::WaitChild;
using msgrelay::testing::WaitToBeKilled;
using msgrelay::testing::WriteFile;

// True when the claim's descriptor is the file `path` names now, and that file is linked.
bool HoldsLiveFile(int fd, const std::string& path) {
    // Both stat calls must succeed. A held file that was unlinked has st_nlink 0 and fails even
    // when the name now resolves to a new file. A name that resolves to another file differs in
    // st_ino or st_dev.
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_nlink > 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

bool CreateFresh(const std::string& path) {
    // With O_EXCL the open fails when any entry already has this name, so true means this call
    // made the file. The descriptor is closed at once, since only the name is wanted.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    return fd >= 0 && close(fd) == 0;
}

// Each of the twenty rounds uses a new file, giving an interleaving-dependent double win several
// chances to appear. Every round expects exactly one of the eight claims to be valid.
TEST(ClaimFile, ExactlyOneOfManyThreadsWins) {
    TempDir dir;
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir / ("r" + std::to_string(round) + ".req");
        WriteFile(path, "x");
        // start lets all eight threads call ClaimFile together. counted keeps every claim open
        // until all threads have tried; otherwise a winner could drop its claim before a slow
        // thread starts, and that thread would then rightly win a second time.
        std::latch start(kThreads);
        std::latch counted(kThreads);
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                FileClaim claim = ClaimFile(path, O_RDWR);
                winners += claim.Valid() ? 1 : 0;
                counted.arrive_and_wait();  // hold every claim until all have tried
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST(ClaimFile, ExactlyOneOfTwoProcessesWins) {
    TempDir dir;
    for (int round = 0; round < 10; ++round) {
        const std::string path = dir / ("p" + std::to_string(round) + ".req");
        WriteFile(path, "x");
        SignalPipe go;
        SignalPipe result;
        // The child claims only once go arrives, so both processes race at about the same moment;
        // it exits with 2 if the pipe yields nothing. After reporting, it keeps its claim until
        // killed, so the parent cannot win merely because the child let go.
        const pid_t child = ForkChild([&] {
            if (!go.Receive()) {
                return 2;
            }
            FileClaim claim = ClaimFile(path, O_RDWR);
            result.Send(claim.Valid() ? 'W' : 'L');
            WaitToBeKilled();
        });
        ASSERT_GT(child, 0);
        go.Send('g');
        FileClaim mine = ClaimFile(path, O_RDWR);
        const std::optional<char> theirs = result.Receive();
        // The child is killed before any assertion, so a failing ASSERT that returns early does
        // not leave it running.
        KillChild(child);
        ASSERT_TRUE(theirs.has_value());
        // Exactly one side wins: a valid claim here must pair with the child's 'L', so the two
        // booleans must differ.
        EXPECT_NE(mine.Valid(), *theirs == 'W') << "round " << round;
    }
}

TEST(ClaimFile, HolderProcessBlocksOthersUntilItDies) {
    TempDir dir;
    const std::string path = dir / "held.req";
    WriteFile(path, "x");
    SignalPipe ready;
    // The child claims with O_RDONLY and the parent's O_RDWR claim below must still fail, so the
    // claim excludes others whatever the open mode.
    const pid_t child = ForkChild([&]() -> int {
        FileClaim claim = ClaimFile(path, O_RDONLY);
        ready.Send(claim.Valid() ? 'W' : 'L');
        WaitToBeKilled();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ready.Receive(), 'W');
    EXPECT_FALSE(ClaimFile(path, O_RDWR).Valid());
    // No release happens in the child: the test expects its death alone to free the claim for the
    // next ClaimFile.
    KillChild(child);
    EXPECT_TRUE(ClaimFile(path, O_RDWR).Valid());
}

// A claimant that opened the file before it was deleted or replaced must not win it once the
// lock is free: the file under the name is another one, or none at all.
TEST(ClaimOpenedFile, FailsWhenThePathNoLongerNamesTheOpenedFile) {
    // Each change leaves the name no longer pointing at the file `late` opened: no file at all, a
    // renamed-in file, or a file recreated after the holder removed the old one.
    enum class Change { kDeleted, kReplacedByRename, kRemovedByHolderAndRecreated };
    for (const Change change :
         {Change::kDeleted, Change::kReplacedByRename, Change::kRemovedByHolderAndRecreated}) {
        SCOPED_TRACE(static_cast<int>(change));
        TempDir dir;
        const std::string path = dir / "m.req";
        WriteFile(path, "old");
        FileClaim holder = ClaimFile(path, O_RDWR);
        ASSERT_TRUE(holder.Valid());
        // This models a claimant that opened the file and is still waiting for the holder's lock
        // when the file changes under the name.
        UniqueFd late(open(path.c_str(), O_RDWR | O_CLOEXEC));  // opened, not yet locked
        ASSERT_TRUE(late.Valid());
        switch (change) {
            case Change::kDeleted:
                ASSERT_EQ(unlink(path.c_str()), 0);
                // The holder lets go only after the change, so the lock is free when
                // ClaimOpenedFile runs and the name check alone must refuse it.
                holder.Release();
                break;
            case Change::kReplacedByRename:
                WriteFile(dir / "other", "new");
                ASSERT_EQ(rename((dir / "other").c_str(), path.c_str()), 0);
                holder.Release();
                break;
            case Change::kRemovedByHolderAndRecreated:
                // Remove deletes the file and gives up the claim in one call, as the test further
                // down checks, so no separate Release is needed.
                ASSERT_EQ(holder.Remove(), 0);
                WriteFile(path, "new");
                break;
        }
        // ClaimOpenedFile takes the descriptor by move, and it must fail in all three cases.
        EXPECT_FALSE(ClaimOpenedFile(std::move(late), path).Valid());
        // After kDeleted no file exists, and ClaimFile never creates one, so only the other two
        // cases check a fresh claim.
        if (change != Change::kDeleted) {
            FileClaim fresh = ClaimFile(path, O_RDWR);
            ASSERT_TRUE(fresh.Valid());
            EXPECT_TRUE(HoldsLiveFile(fresh.Fd(), path));
        }
    }
}

TEST(ClaimFile, NeverCreatesAndRemoveDeletesThenReleases) {
    TempDir dir;
    const std::string path = dir / "a.req";
    // Even with O_CREAT among the flags, nothing is created and the claim is invalid.
    EXPECT_FALSE(ClaimFile(path, O_RDWR | O_CREAT).Valid());
    EXPECT_FALSE(Exists(path));

    WriteFile(path, "x");
    FileClaim claim = ClaimFile(path, O_RDWR);
    ASSERT_TRUE(claim.Valid());
    EXPECT_EQ(claim.Path(), path);
    claim.Release();
    EXPECT_TRUE(Exists(path));  // released, not deleted

    claim = ClaimFile(path, O_RDWR);
    ASSERT_TRUE(claim.Valid());
    // Remove returns 0 and leaves the claim invalid; a second Remove then reports EBADF instead of
    // touching the path.
    EXPECT_EQ(claim.Remove(), 0);
    EXPECT_FALSE(claim.Valid());
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(claim.Remove(), EBADF);
}

// Holders delete the file, let go and recreate it while others race for it: a claimant that
// opened the deleted file must not win it, so every claim is on the file the name shows, and
// there is never a second owner.
TEST(ClaimFile, RacesWithDeleteAndRecreateNeverGiveTwoOwners) {
    // Each winner unlinks the file while holding it, then lets go, then recreates it. A thread
    // that opened the old file just before the unlink and gets its lock after the release must be
    // refused; otherwise it would own a dead file while another thread owns the new one.
    TempDir dir;
    const std::string path = dir / "hot.req";
    WriteFile(path, "x");
    std::atomic<int> owners{0};
    std::atomic<int> wins{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000 && !failed; ++i) {
                FileClaim claim = ClaimFile(path, O_RDONLY);
                if (!claim.Valid()) {
                    continue;
                }
                // owners counts threads inside the held section. A previous value other than 0
                // means another thread is there too, that is, two owners at once.
                if (owners.fetch_add(1) != 0 || !HoldsLiveFile(claim.Fd(), path)) {
                    failed = true;
                }
                ++wins;
                // The name goes away while the claim is still held. This is the window in which
                // another claimant may have the old file open and be waiting on its lock.
                unlink(path.c_str());
                owners.fetch_sub(1);
                claim.Release();
                // Recreation comes only after the release. An O_EXCL failure here means another
                // thread already recreated the name.
                if (!CreateFresh(path)) {
                    failed = true;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
    // At least one win shows the race really ran, instead of every claim failing.
    EXPECT_GT(wins.load(), 0);
}

TEST(LockFile, HeldLockIsSeenFromOtherThreadsAndProcesses) {
    TempDir dir;
    // The umask is set only around TryAcquire, which must create the missing STATS directory as
    // 0750 and the lock file as 0640.
    const mode_t savedMask = umask(027);
    const std::string path = dir / "STATS/ROUTE-1-1.LCK";
    LockFile lock = LockFile::TryAcquire(path);
    umask(savedMask);
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(FileMode(path), 0640);
    EXPECT_EQ(FileMode(dir / "STATS"), 0750);

    // Another thread of the same process must see the lock as held and fail to take it, so the
    // lock tells threads apart and not only processes.
    std::thread([&] {
        EXPECT_TRUE(IsLockHeld(path));
        EXPECT_FALSE(LockFile::TryAcquire(path).Held());
    }).join();
    const pid_t child = ForkChild(
        [&] { return (IsLockHeld(path) ? 0 : 1) | (LockFile::TryAcquire(path).Held() ? 2 : 0); });
    ASSERT_GT(child, 0);
    const std::optional<int> status = WaitChild(child);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // Release frees the lock but keeps the file, and afterwards both the probe and a new acquire
    // see it as free.
    lock.Release();
    EXPECT_TRUE(Exists(path));  // released, not deleted
    std::thread([&] {
        EXPECT_FALSE(IsLockHeld(path));
        EXPECT_TRUE(LockFile::TryAcquire(path).Held());
    }).join();
}

TEST(LockFile, FreedWhenTheHoldingProcessIsKilled) {
    TempDir dir;
    const std::string path = dir / "MSG-1.LCK";
    SignalPipe ready;
    const pid_t child = ForkChild([&]() -> int {
        LockFile lock = LockFile::TryAcquire(path);
        ready.Send(lock.Held() ? 'H' : 'F');
        WaitToBeKilled();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ready.Receive(), 'H');
    EXPECT_TRUE(IsLockHeld(path));
    EXPECT_FALSE(LockFile::TryAcquire(path).Held());
    // The lock must become free through the holder's death alone, without any call in the child.
    KillChild(child);
    EXPECT_FALSE(IsLockHeld(path));
    EXPECT_TRUE(LockFile::TryAcquire(path).Held());
}

TEST(LockFile, OnlyTheHolderRemovesTheFile) {
    TempDir dir;
    const std::string path = dir / "x.LCK";
    // Probing a lock whose file does not exist reports it free.
    EXPECT_FALSE(IsLockHeld(path));
    EXPECT_FALSE(Exists(path));  // probing creates nothing

    LockFile holder = LockFile::TryAcquire(path);
    ASSERT_TRUE(holder.Held());
    LockFile loser = LockFile::TryAcquire(path);
    ASSERT_FALSE(loser.Held());
    // Remove on a lock that was never held must neither delete the file nor disturb the holder.
    loser.Remove();
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(IsLockHeld(path));

    // Remove by the holder deletes the file and drops the lock together.
    holder.Remove();
    EXPECT_FALSE(holder.Held());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(IsLockHeld(path));
}

// Holders that remove the file as they let go must not hand a dead lock to a waiting thread.
TEST(LockFile, AcquireAndRemoveRacesNeverGiveTwoHolders) {
    TempDir dir;
    const std::string path = dir / "race.LCK";
    std::atomic<int> holders{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000 && !failed; ++i) {
                LockFile lock = LockFile::TryAcquire(path);
                if (!lock.Held()) {
                    continue;
                }
                // A lock taken on a file that another holder has already unlinked fails
                // HoldsLiveFile, as does a second concurrent holder.
                if (holders.fetch_add(1) != 0 || !HoldsLiveFile(lock.Fd(), path)) {
                    failed = true;
                }
                holders.fetch_sub(1);
                // Remove comes after the count is lowered, so the unlink-and-release window
                // overlaps other threads' TryAcquire calls without counting as a double hold.
                lock.Remove();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
}

}  // namespace
}  // namespace msgrelay::platform
