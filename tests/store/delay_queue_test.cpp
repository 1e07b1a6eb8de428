// The delay queue's moves over a fixed local minute: what is due moves (into the subdirectory
// it would have had), what is not stays, names in the queue are never replaced, and a kill -9
// in the middle of a minute neither loses nor doubles a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <set>

#include "platform/child_process_helpers.h"
#include "platform/files.h"
#include "store/delay_queue.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// Each test gets its own temporary directory with the queue under Q/, an id generator whose state
// lives in UID.DAT there, and a clock held at 22:27 on 13 December 2026. Tests move the clock by
// assigning now_ and read each move's destination from moved_.
class DelayQueueTest : public ::testing::Test {
protected:
    // ids_ can use dir_ here because members are built in declaration order, and dir_ is declared
    // before both q_ and ids_.
    DelayQueueTest() : ids_(dir_ / "UID.DAT") {}

    // Every pass gets fresh options. The prefix "D" is the prefix a message takes if its name must
    // change on arrival in the queue.
    DelayQueueOptions Options() {
        DelayQueueOptions options;
        options.queueDirectory = q_;
        options.messageIdPrefix = "D";
        options.ids = &ids_;
        // The clock captures this, so it reads now_ when the pass asks for the time. A change to
        // now_ between two passes therefore takes effect on the second one.
        options.now = [this] { return now_; };
        options.moved = [this](const std::string& path) { moved_.push_back(path); };
        return options;
    }

    testing::TempDir dir_;
    std::string q_ = dir_ / "Q/";
    UniqueIdGenerator ids_;
    SendTime now_{2026, 12, 13, 22, 27};
    std::vector<std::string> moved_;
};

TEST_F(DelayQueueTest, DueMinutesMoveWithTheirSubdirectoriesAndLaterOnesStay) {
    struct Case {
        const char* delayed;  // under Q/DELAYQ/
        const char* queued;   // where it must be afterwards under Q/, or nullptr: stays
    } cases[] = {
        {"20261213/2227/now.req", "now.req"},  // this minute
        {"20261213/2226/RT_-_SMPP - a-1_-_u/route.req", "RT_-_SMPP - a-1_-_u/route.req"},
        {"20261212/2359/yesterday.req", "yesterday.req"},  // yesterday: at once
        {"20261212/0800/u###0001/user.req", "u###0001/user.req"},
        {"20261213/2228/next.req", nullptr},  // the next minute
        {"20261214/0000/tomorrow.req", nullptr},
        {"20261214/0000/RT_-_x_-_/tomorrow2.req", nullptr},
    };
    // Each file's content names its own delayed path, so after the move its origin can be checked
    // by reading it.
    for (const Case& c : cases) {
        WriteFile(q_ + "DELAYQ/" + c.delayed, std::string("[SMS]\r\nData=") + c.delayed + "\r\n");
    }
    // Four of the seven are due: the two minutes of today up to 22:27 and both files of the 12th.
    // The 22:28 file and the two of the 14th wait.
    const DelayPassResult pass = ProcessDelayQueue(Options());
    EXPECT_EQ(pass.filesMoved, 4u);
    EXPECT_EQ(moved_.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayed);
        if (c.queued != nullptr) {
            // A due file leaves DELAYQ and keeps its route or user subdirectory below Q/, with its
            // content intact.
            EXPECT_FALSE(Exists(q_ + "DELAYQ/" + c.delayed));
            EXPECT_EQ(ReadFile(q_ + c.queued), std::string("[SMS]\r\nData=") + c.delayed + "\r\n");
        } else {
            EXPECT_TRUE(Exists(q_ + "DELAYQ/" + c.delayed));
        }
    }
    // Emptied minutes and days are gone; those still waiting remain.
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261212"));
    // Minute directories emptied by the pass are removed along with it.
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261213/2227"));
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261213/2226"));
    EXPECT_TRUE(Exists(q_ + "DELAYQ/20261213/2228"));

    // The next minute comes: its message moves in that minute's pass.
    now_ = {2026, 12, 13, 22, 28};
    // 2228 was the last minute directory of the 13th, so moving its one file also removes the day
    // directory.
    EXPECT_EQ(ProcessDelayQueue(Options()).filesMoved, 1u);
    EXPECT_TRUE(Exists(q_ + "next.req"));
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261213"));
}

TEST_F(DelayQueueTest, ANameTakenInTheQueueIsNeverReplaced) {
    // The queue already holds this name when the delayed file of the same name falls due.
    WriteFile(q_ + "D00000001.req", "waiting already");
    WriteFile(q_ + "DelayQ/20261213/2227/D00000001.req", "delayed");  // any case of DELAYQ
    EXPECT_EQ(ProcessDelayQueue(Options()).renamed, 1u);
    EXPECT_EQ(ReadFile(q_ + "D00000001.req"), "waiting already");
    ASSERT_EQ(moved_.size(), 1u);
    // The delayed message arrives under a different .req name, and the waiting file keeps its
    // content.
    EXPECT_NE(moved_[0], q_ + "D00000001.req");
    EXPECT_TRUE(moved_[0].ends_with(".req"));
    EXPECT_EQ(ReadFile(moved_[0]), "delayed");
}

TEST_F(DelayQueueTest, AFileStillBeingWrittenWaitsForTheNextPass) {
    // A hidden name ending in .tmp marks a file its writer has not finished. The pass neither
    // moves it nor copies it into the queue.
    WriteFile(q_ + "DELAYQ/20261213/2227/.D1.req.0123456789abcdef.tmp", "half");
    WriteFile(q_ + "DELAYQ/20261213/2227/D2.req", "whole");
    EXPECT_EQ(ProcessDelayQueue(Options()).filesMoved, 1u);
    EXPECT_TRUE(Exists(q_ + "DELAYQ/20261213/2227/.D1.req.0123456789abcdef.tmp"));
    EXPECT_FALSE(Exists(q_ + ".D1.req.0123456789abcdef.tmp"));
    // Renaming to the final name stands for the writer finishing, so the next pass takes the file.
    std::rename((q_ + "DELAYQ/20261213/2227/.D1.req.0123456789abcdef.tmp").c_str(),
                (q_ + "DELAYQ/20261213/2227/D1.req").c_str());
    EXPECT_EQ(ProcessDelayQueue(Options()).filesMoved, 1u);
    EXPECT_EQ(ReadFile(q_ + "D1.req"), "half");
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261213"));
}

TEST_F(DelayQueueTest, AKillInTheMiddleOfAMinuteNeitherLosesNorDoublesAMessage) {
    constexpr unsigned kFiles = 40;
    for (unsigned i = 0; i < kFiles; ++i) {
        // Odd-numbered files sit in a route subdirectory, so the pass moves into two destination
        // directories.
        WriteFile(q_ + "DELAYQ/20261213/2200/" + (i % 2 ? "RT_-_r_-_/" : "") + "D" +
                      std::to_string(100 + i) + ".req",
                  "m" + std::to_string(i));
    }
    // The child runs one pass and kills itself with SIGKILL inside the seventh moved callback. It
    // dies after seven moves have finished and before the eighth begins.
    const pid_t child = testing::ForkChild([this] {
        DelayQueueOptions options = Options();
        unsigned count = 0;
        options.moved = [&count](const std::string&) {
            if (++count == 7) {
                raise(SIGKILL);
            }
        };
        ProcessDelayQueue(options);
        return 0;
    });
    const auto status = testing::WaitChild(child);
    // WIFSIGNALED shows the child died by the signal and so never finished the pass.
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    // The parent's pass moves exactly the remaining 33 (40 − 7), so none of the seven already
    // moved is moved again.
    EXPECT_EQ(ProcessDelayQueue(Options()).filesMoved, kFiles - 7);
    // A multiset keeps duplicates. 40 entries with 40 distinct contents means each of m0 to m39
    // appears exactly once across both directories.
    std::multiset<std::string> contents;
    for (const std::string& dir : {q_, q_ + "RT_-_r_-_/"}) {
        for (const std::string& name : platform::ListDirectory(dir, "*.req")) {
            contents.insert(ReadFile(dir + name).value_or(""));
        }
    }
    EXPECT_EQ(contents.size(), kFiles);
    EXPECT_EQ(std::set<std::string>(contents.begin(), contents.end()).size(), kFiles);
    EXPECT_FALSE(Exists(q_ + "DELAYQ/20261213"));
}

}  // namespace
}  // namespace msgrelay
