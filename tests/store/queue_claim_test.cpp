// Claiming queue files: exactly one claimant wins, between threads and between processes, and
// no claimant ever wins a file its holder has just deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_helpers.h"
#include "platform/files.h"
#include "store/queue_create.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::ForkChild;
using testing::KillChild;
using testing::SignalPipe;
using testing::TempDir;
using testing::WaitToBeKilled;
using testing::WriteFile;

// pread reads at most 63 bytes from the start without moving the claim's file offset. It yields ""
// on an error or an empty file.
std::string Content(const platform::FileClaim& claim) {
    char buffer[64] = {};
    const ssize_t got = pread(claim.Fd(), buffer, sizeof buffer - 1, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Replaces the holder's file by a new one under the same name, as a retry that moved the
// message away and a new submission that happened to reuse the name would.
void DeleteAndRecreate(platform::FileClaim* holder, const std::string& dir,
                       const std::string& name) {
    // The file is removed through the holder's claim, and a file holding "new" is then created
    // under the same name.
    ASSERT_EQ(holder->Remove(), 0);
    ASSERT_EQ(platform::CreateFileAtomically(dir, name, "new"), 0);
}

TEST(ClaimQueueFile, ExactlyOneOfTwoThreadsWins) {
    TempDir dir;
    for (int round = 0; round < 50; ++round) {
        const std::string path = dir / ("m" + std::to_string(round) + ".req");
        WriteFile(path, "x");
        // The start latch releases both threads at once so that their claims race.
        std::latch start(2);
        std::latch tried(2);
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                platform::FileClaim claim = ClaimQueueFile(path);
                winners += claim.Valid() ? 1 : 0;
                tried.arrive_and_wait();  // the winner holds on until both have tried
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Exactly one claim out of two must succeed in every round.
        EXPECT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST(ClaimQueueFile, ExactlyOneOfTwoProcessesWins) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir / ("p" + std::to_string(round) + ".req");
        WriteFile(path, "x");
        // go starts the child's claim, and result carries 'W' for a win or 'L' for a loss back to
        // the parent.
        SignalPipe go;
        SignalPipe result;
        const pid_t child = ForkChild([&]() -> int {
            // If the go signal never arrives, the child exits with 2 without claiming.
            if (!go.Receive()) {
                return 2;
            }
            platform::FileClaim claim = ClaimQueueFile(path);
            result.Send(claim.Valid() ? 'W' : 'L');
            // The child keeps its claim until it is killed, so the parent's claim always races a
            // live holder.
            WaitToBeKilled();
        });
        ASSERT_GT(child, 0);
        go.Send('g');
        // The parent claims right after signalling, racing the child.
        platform::FileClaim mine = ClaimQueueFile(path);
        const std::optional<char> theirs = result.Receive();
        // Killing the child releases its claim before the next round.
        KillChild(child);
        ASSERT_TRUE(theirs.has_value());
        // Exactly one of the two claims is valid: either the parent won or the child reported 'W'.
        EXPECT_NE(mine.Valid(), *theirs == 'W') << "round " << round;
    }
}

TEST(ClaimQueueFile, ThreadsNeverWinAFileTheHolderDeleted) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const std::string name = "d" + std::to_string(round) + ".req";
        const std::string path = dir / name;
        WriteFile(path, "old");
        // The holder keeps the old file claimed until it is deleted.
        platform::FileClaim holder = ClaimQueueFile(path);
        ASSERT_TRUE(holder.Valid());

        std::atomic<bool> stop{false};
        std::atomic<int> wonOld{0};
        std::atomic<int> wonNew{0};
        std::atomic<int> attempts{0};
        std::vector<std::thread> contenders;
        for (int t = 0; t < 3; ++t) {
            contenders.emplace_back([&] {
                // Each claim lasts one iteration, so a contender that wins releases the file
                // before trying again.
                while (!stop.load()) {
                    platform::FileClaim claim = ClaimQueueFile(path);
                    ++attempts;
                    if (claim.Valid()) {
                        (Content(claim) == "new" ? wonNew : wonOld)++;
                    }
                }
            });
        }
        // Delete while the contenders are hammering at the file.
        ASSERT_TRUE(testing::WaitFor([&] { return attempts.load() >= 30; }));
        // Deletion waits for at least 30 claim attempts against the held file, so the contenders
        // are mid-claim when it happens.
        DeleteAndRecreate(&holder, dir.Path(), name);
        const bool sawNew = testing::WaitFor([&] { return wonNew.load() > 0; });
        stop = true;
        for (std::thread& thread : contenders) {
            thread.join();
        }
        // No claim reached the old file, and some claim reached the new one.
        EXPECT_EQ(wonOld.load(), 0) << "round " << round;
        EXPECT_TRUE(sawNew) << "round " << round;
    }
}

TEST(ClaimQueueFile, AnotherProcessNeverWinsAFileTheHolderDeleted) {
    TempDir dir;
    for (int round = 0; round < 10; ++round) {
        const std::string name = "q" + std::to_string(round) + ".req";
        const std::string path = dir / name;
        WriteFile(path, "old");
        platform::FileClaim holder = ClaimQueueFile(path);
        ASSERT_TRUE(holder.Valid());
        SignalPipe spinning;
        SignalPipe result;
        const pid_t child = ForkChild([&]() -> int {
            // The child claims in a loop and sends 's' once after its first failed try. The parent
            // deletes only once the child is already spinning.
            for (bool told = false;;) {
                platform::FileClaim claim = ClaimQueueFile(path);
                if (claim.Valid()) {
                    result.Send(Content(claim) == "new" ? 'N' : 'O');
                    WaitToBeKilled();
                }
                if (!told) {
                    spinning.Send('s');
                    told = true;
                }
            }
        });
        ASSERT_GT(child, 0);
        // spinning returns 's' only if the child has signalled, and the parent does not go on to
        // delete otherwise.
        ASSERT_EQ(spinning.Receive(), 's');
        DeleteAndRecreate(&holder, dir.Path(), name);
        const std::optional<char> won = result.Receive();
        KillChild(child);
        // 'N' means the child won only the recreated file.
        EXPECT_EQ(won, 'N') << "round " << round;
    }
}

}  // namespace
}  // namespace msgrelay
