// The bulk queue's file work: jobs expanded into queue files, paced, held back by their flags
// and by their submitter, refusing lines that would write outside the queue, and resuming after
// a kill -9 without losing or doubling more than the file in hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/child_process_helpers.h"
#include "platform/files.h"
#include "store/bulk_list.h"
#include "store/bulk_queue.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr SendTime kNow{2026, 12, 13, 22, 27};

class BulkQueueTest : public ::testing::Test {
protected:
    BulkQueueTest() : ids_(dir_ / "UID.DAT") {
        platform::CreateDirectories(dir_ / "BULKQ");
        platform::CreateDirectories(dir_ / "Q");
    }

    BulkQueueOptions Options() {
        BulkQueueOptions options;
        options.bulkDirectory = dir_ / "BULKQ/";
        options.queueDirectory = dir_ / "Q/";
        options.maxQDirEntries = maxQDirEntries_;
        options.ids = &ids_;
        options.now = [this] { return now_; };
        options.stopping = [] { return false; };
        // A pacing step: the route threads are taken to send everything meanwhile.
        options.pause = [this](unsigned, int) {
            ++pauses_;
            for (const std::string& dir : OutputDirectories()) {
                for (const std::string& name : platform::ListDirectory(dir, "*.REQ")) {
                    sent_.insert(name);
                    std::filesystem::remove(dir + name);
                }
                aheadOfRoutes_[dir] = 0;
            }
            return false;
        };
        options.written = [this](const std::string& path) {
            written_.push_back(path);
            lastWritten_ = {path.substr(path.rfind('/') + 1), ReadFile(path).value_or("")};
            const std::string dir = path.substr(0, path.rfind('/') + 1);
            mostAhead_ = std::max(mostAhead_, ++aheadOfRoutes_[dir]);
        };
        return options;
    }

    std::string Job(const std::string& name) const { return dir_ / ("BULKQ/" + name + "/"); }

    // A job of `templates` (M1.REQ ...) and lists of recipients 447700000000 + i.
    void WriteJob(const std::string& name, unsigned templates, std::vector<unsigned> listSizes,
                  const std::string& lineName = "SAR-B447-%u-2-@@CTR@@.req") {
        for (unsigned t = 1; t <= templates; ++t) {
            WriteFile(Job(name) + "M" + std::to_string(t) + ".REQ",
                      "[SMS]\r\nData=part " + std::to_string(t) + "\r\n");
        }
        unsigned recipient = 0;
        for (size_t l = 0; l < listSizes.size(); ++l) {
            std::string lines;
            for (unsigned i = 0; i < listSizes[l]; ++i, ++recipient) {
                char line[128];
                snprintf(line, sizeof line, lineName.c_str(), recipient);
                lines += std::string(line) + "=447700" + std::to_string(1000000 + recipient) +
                         ";SMPP - r\r\n";
            }
            char list[32];
            snprintf(list, sizeof list, "R%07zu.BLK", l + 1);
            WriteFile(Job(name) + list, lines);
        }
    }

    std::vector<std::string> OutputDirectories() const {
        std::vector<std::string> dirs;
        for (const std::string& d :
             platform::ListDirectory(dir_ / "Q/", "####*", platform::EntryKind::kDirectories)) {
            dirs.push_back(dir_ / ("Q/" + d + "/"));
        }
        return dirs;
    }
    // Every queue file in the output directories, by name.
    std::map<std::string, std::string> Queued() const {
        std::map<std::string, std::string> files;
        for (const std::string& dir : OutputDirectories()) {
            for (const std::string& name : platform::ListDirectory(dir, "*")) {
                files[name] = ReadFile(dir + name).value_or("");
            }
        }
        return files;
    }

    testing::TempDir dir_;
    UniqueIdGenerator ids_;
    long maxQDirEntries_ = 10000;
    SendTime now_ = kNow;
    unsigned pauses_ = 0;
    std::set<std::string> sent_;
    std::map<std::string, size_t> aheadOfRoutes_;
    size_t mostAhead_ = 0;
    std::vector<std::string> written_;
    std::pair<std::string, std::string> lastWritten_;  // name, content
};

TEST_F(BulkQueueTest, TwoTemplatesAndAThousandRecipientsBecomeTwoThousandPacedFiles) {
    maxQDirEntries_ = 400;
    WriteJob("B1", 2, {400, 400, 200});
    const BulkPassResult pass = ProcessBulkQueue(Options());
    EXPECT_EQ(pass.filesWritten, 2000u);
    EXPECT_EQ(pass.jobsFinished, 1u);
    EXPECT_FALSE(testing::Exists(Job("B1")));
    EXPECT_EQ(written_.size(), 2000u);
    // Never more than MaxQDirEntries written ahead of the route threads into one directory.
    EXPECT_GT(pauses_, 0u);
    EXPECT_LE(mostAhead_, 400u);

    std::set<std::string> names = sent_;
    for (const auto& [name, content] : Queued()) {
        names.insert(name);
    }
    ASSERT_EQ(names.size(), 2000u);
    for (unsigned r = 0; r < 1000; ++r) {
        for (unsigned t = 1; t <= 2; ++t) {
            const std::string name =
                "SAR-B447-" + std::to_string(r) + "-2-" + std::to_string(t) + ".req";
            EXPECT_TRUE(names.count(name)) << name;
        }
    }
    // One output directory per list; the content is the template and the recipient's keys.
    const auto& [name, content] = lastWritten_;
    ASSERT_EQ(name, "SAR-B447-999-2-2.req");
    const std::string recipient = name.substr(9, name.find('-', 9) - 9);
    EXPECT_EQ(content,
              "[SMS]\r\nData=part " + name.substr(name.size() - 5, 1) + "\r\nPhoneNumber=447700" +
                  std::to_string(1000000 + std::stoul(recipient)) + "\r\nSMSCRoute=SMPP - r\r\n");
}

TEST_F(BulkQueueTest, AJobWhoseSubmitterStillHoldsBuildLckIsExpandedButKept) {
    WriteJob("B1", 1, {3}, "B%08X.req");
    platform::LockFile build = platform::LockFile::TryAcquire(Job("B1") + "BUILD.LCK");
    ASSERT_TRUE(build.Held());
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 3u);
    EXPECT_TRUE(testing::Exists(Job("B1") + "M1.REQ"));
    EXPECT_FALSE(testing::Exists(Job("B1") + "LOCK.LCK"));
    // The submitter adds a list, then lets go of the job.
    WriteFile(Job("B1") + "R0000002.BLK", "B00000100.req=4477\r\n");
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 1u);
    EXPECT_TRUE(testing::Exists(Job("B1")));
    build.Release();  // a submitter that died: its lock is free, the file still there
    WriteFile(Job("B1") + "R0000003.BLK", "B00000101.req=4478\r\n");
    const BulkPassResult last = ProcessBulkQueue(Options());
    EXPECT_EQ(last.filesWritten, 1u);
    EXPECT_EQ(last.jobsFinished, 1u);
    EXPECT_FALSE(testing::Exists(Job("B1")));
    EXPECT_EQ(Queued().size(), 5u);
}

TEST_F(BulkQueueTest, AQDelayFlagHoldsTheJobUntilItsMinute) {
    WriteJob("B1", 1, {2}, "B%08X.req");
    WriteFile(Job("B1") + "QDelay-202612132327.FLG", "");  // an hour ahead
    WriteFile(Job("B1") + "QDelay-junk.FLG", "");          // ignored
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 0u);
    EXPECT_EQ(platform::ListDirectory(Job("B1"), "*").size(), 4u);  // untouched, not claimed
    now_ = {2026, 12, 13, 23, 26};
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 0u);
    now_ = {2026, 12, 13, 23, 27};
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 2u);
    EXPECT_FALSE(testing::Exists(Job("B1")));
}

TEST_F(BulkQueueTest, AClaimedJobIsLeftToItsHolder) {
    WriteJob("B1", 1, {2}, "B%08X.req");
    platform::LockFile other = platform::LockFile::TryAcquire(Job("B1") + "LOCK.LCK");
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 0u);
    other.Remove();
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 2u);
}

TEST_F(BulkQueueTest, LinesThatWouldLeaveTheQueueOrHideFromItAreRefused) {
    WriteFile(Job("B1") + "M1.REQ", "[SMS]\r\nData=x\r\n");
    WriteFile(Job("B1") + "R0000001.BLK",
              "../../escaped.req=1\r\nsub/dir.req=2\r\n.hidden.req=3\r\nnot-a-queue-file.txt=4\r\n"
              "comment line without an equals sign\r\nok.req=5\r\nnophone.req=\r\n");
    const BulkPassResult pass = ProcessBulkQueue(Options());
    EXPECT_EQ(pass.filesWritten, 1u);
    EXPECT_EQ(pass.linesRefused, 5u);
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_TRUE(Queued().count("ok.req"));
    EXPECT_FALSE(testing::Exists(dir_ / "escaped.req"));
    EXPECT_FALSE(testing::Exists(dir_ / "BULKQ/escaped.req"));
    EXPECT_FALSE(testing::Exists(Job("B1")));
}

TEST_F(BulkQueueTest, TemplatesOfANameWithoutTheCounterEachWriteTheirOwnFile) {
    WriteJob("B1", 3, {1}, "B%08X.req");
    EXPECT_EQ(ProcessBulkQueue(Options()).filesWritten, 3u);
    const auto queued = Queued();
    ASSERT_EQ(queued.size(), 3u);
    for (unsigned t = 1; t <= 3; ++t) {
        const std::string name = "B00000000-" + std::to_string(t) + ".req";
        ASSERT_TRUE(queued.count(name)) << name;
        EXPECT_TRUE(queued.at(name).starts_with("[SMS]\r\nData=part " + std::to_string(t)));
    }
}

// Only the file a killed expansion had in hand may be found already written; any other name
// that is taken belongs to another message, and this recipient's file gets a fresh name.
TEST_F(BulkQueueTest, ATakenNameGivesAFreshNameNotALostRecipient) {
    WriteFile(Job("B1") + "M1.REQ", "[SMS]\r\nData=x\r\n");
    WriteFile(Job("B1") + "R0000001.BLK", "dup.req=1\r\ndup.req=2\r\n");
    const BulkPassResult pass = ProcessBulkQueue(Options());
    EXPECT_EQ(pass.filesWritten, 2u);
    EXPECT_EQ(pass.filesAlreadyThere, 0u);
    std::set<std::string> phones;
    for (const auto& [name, content] : Queued()) {
        EXPECT_TRUE(name.starts_with("dup") && name.ends_with(".req")) << name;
        phones.insert(content.substr(content.find("PhoneNumber=")));
    }
    EXPECT_EQ(phones, (std::set<std::string>{"PhoneNumber=1\r\n", "PhoneNumber=2\r\n"}));
}

TEST_F(BulkQueueTest, AJobWithoutTemplatesIsDroppedOnlyOnceItsSubmitterLetsGo) {
    WriteFile(Job("B1") + "R0000001.BLK", "a.req=1\r\n");
    platform::LockFile build = platform::LockFile::TryAcquire(Job("B1") + "BUILD.LCK");
    EXPECT_EQ(ProcessBulkQueue(Options()).jobsFinished, 0u);
    EXPECT_TRUE(testing::Exists(Job("B1") + "R0000001.BLK"));
    build.Remove();
    EXPECT_EQ(ProcessBulkQueue(Options()).jobsFinished, 1u);
    EXPECT_TRUE(Queued().empty());
}

// A bulk thread killed with SIGKILL in the middle of a list (in the middle of a recipient's
// templates, even): the next pass goes on where it stopped.
class BulkCrashTest : public BulkQueueTest,
                      public ::testing::WithParamInterface<bool /*sent meanwhile*/> {};

TEST_P(BulkCrashTest, AKilledExpansionResumesWithoutLossAndWithAtMostTheFileInHandTwice) {
    const bool sentMeanwhile = GetParam();
    constexpr unsigned kRecipients = 500;
    constexpr size_t kKillAfter = 301;  // files: recipient 150's first template is in hand
    WriteJob("B1", 2, {kRecipients});
    const pid_t child = testing::ForkChild([this] {
        BulkQueueOptions options = Options();
        size_t files = 0;
        options.written = [&files](const std::string&) {
            if (++files == kKillAfter) {
                raise(SIGKILL);
            }
        };
        ProcessBulkQueue(options);
        return 0;
    });
    const auto status = testing::WaitChild(child);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    ASSERT_EQ(Queued().size(), kKillAfter);
    EXPECT_TRUE(testing::Exists(Job("B1") + BulkProgressName("R0000001.BLK")));

    std::set<std::string> before;
    for (const auto& [name, content] : Queued()) {
        before.insert(name);
    }
    if (sentMeanwhile) {  // the route threads sent and deleted everything written so far
        for (const std::string& dir : OutputDirectories()) {
            std::filesystem::remove_all(dir);
        }
    }
    const BulkPassResult resumed = ProcessBulkQueue(Options());
    EXPECT_EQ(resumed.jobsFinished, 1u);
    std::set<std::string> after;
    for (const auto& [name, content] : Queued()) {
        after.insert(name);
    }
    std::set<std::string> all = before;
    all.insert(after.begin(), after.end());
    EXPECT_EQ(all.size(), 2 * kRecipients);  // nobody lost
    if (sentMeanwhile) {
        // Written twice: at most the one file the killed thread had in hand.
        EXPECT_LE(resumed.filesWritten, 2 * kRecipients - kKillAfter + 1);
        EXPECT_LE(before.size() + after.size(), 2 * kRecipients + 1);
    } else {
        EXPECT_EQ(resumed.filesWritten, 2 * kRecipients - kKillAfter);
        EXPECT_EQ(resumed.filesAlreadyThere, 1u);
        EXPECT_EQ(after.size(), 2 * kRecipients);
    }
}

INSTANTIATE_TEST_SUITE_P(Bulk, BulkCrashTest, ::testing::Bool());

}  // namespace
}  // namespace msgrelay
