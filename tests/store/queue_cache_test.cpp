// The queue cache: what a scan lists, snapshots that stay valid while newer ones are published,
// the direct fall-through, and the cache thread's body.
#include "store/queue_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::TempDir;
using testing::WaitFor;
using testing::WriteFile;

using Strings = std::vector<std::string>;

// Wall-clock seconds, passed to scans as their "now".
int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

TEST(ScanQueueTree, GroupsQueueFilesByDirectory) {
    TempDir q;
    for (const char* name : {"2.req", "1.REQ", "note.txt", "RT_-_hub/9.req", "RT_-_hub/8.req",
                             "###0001/.7.req.tmp", "u/5.req"}) {
        WriteFile(q / name, "x");
    }
    ASSERT_EQ(mkdir((q / "empty").c_str(), 0750), 0);
    // The scan is given a time two minutes past the wall clock, so the empty directory just made
    // counts as stale.
    const QueueListing listing = ScanQueueTree(q.Path(), Now() + 120);

    // Only names ending in .req, in any case, are listed, so note.txt and the hidden .tmp file are
    // left out. Paths are relative to the queue root and sorted, with "1.REQ" before "2.req".
    EXPECT_EQ(listing.files,
              (Strings{"1.REQ", "2.req", "RT_-_hub/8.req", "RT_-_hub/9.req", "u/5.req"}));
    // The root is listed as ".". "###0001" holds only a hidden file and "empty" holds nothing, so
    // neither is among the listed directories.
    ASSERT_EQ(listing.directories.size(), 3u);
    // Each directory names a range of listing.files. For example, RT_-_hub starts at index 2 and
    // covers 8.req and 9.req.
    const struct {
        const char* name;
        size_t first;
        size_t count;
    } expected[] = {{".", 0, 2}, {"RT_-_hub", 2, 2}, {"u", 4, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listing.directories[i].name, expected[i].name);
        EXPECT_EQ(listing.directories[i].firstFile, expected[i].first);
        EXPECT_EQ(listing.directories[i].fileCount, expected[i].count);
    }
    // The stale empty directory went; the one holding a file being written stayed.
    EXPECT_FALSE(Exists(q / "empty"));
    EXPECT_TRUE(Exists(q / "###0001"));
}

TEST(QueueCache, ReadersUseThePublishedSnapshotOrTheQueueItself) {
    TempDir q;
    WriteFile(q / "1.req", "x");
    WriteFile(q / "sub/2.req", "x");
    QueueCache cache;
    // Nothing is published until the first Publish.
    EXPECT_EQ(cache.Current(), nullptr);
    // Before the first scan even the cached form lists the queue itself.
    EXPECT_EQ(cache.Directories(true, q.Path()), (Strings{".", "sub"}));
    EXPECT_EQ(cache.Files(true, q.Path(), "sub"), (Strings{"sub/2.req"}));

    // The snapshot is taken before sub/3.req and other/4.req are written, so cached reads miss
    // both.
    cache.Publish(std::make_shared<const QueueListing>(ScanQueueTree(q.Path(), Now())));
    const auto taken = cache.Current();
    WriteFile(q / "sub/3.req", "x");
    WriteFile(q / "other/4.req", "x");

    struct Case {
        bool useCache;
        const char* directory;
        Strings files;
    };
    // "" and "." both mean the root. Cached reads answer from the snapshot, and uncached reads
    // from the tree as it is now.
    const Case cases[] = {
        {true, ".", {"1.req"}},
        {true, "", {"1.req"}},
        {true, "sub", {"sub/2.req"}},
        {true, "other", {}},
        {false, ".", {"1.req"}},
        {false, "sub", {"sub/2.req", "sub/3.req"}},
        {false, "other", {"other/4.req"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache.Files(c.useCache, q.Path(), c.directory), c.files)
            << c.useCache << " " << c.directory;
    }
    EXPECT_EQ(cache.Directories(true, q.Path()), (Strings{".", "sub"}));
    EXPECT_EQ(cache.Directories(false, q.Path()), (Strings{".", "other", "sub"}));

    // A newer scan is published; the listing a reader took stays as it was.
    cache.Publish(std::make_shared<const QueueListing>(ScanQueueTree(q.Path(), Now())));
    // The shared_ptr a reader took keeps its listing alive and unchanged after a newer one is
    // published.
    EXPECT_EQ(taken->files, (Strings{"1.req", "sub/2.req"}));
    EXPECT_EQ(cache.Files(true, q.Path(), "sub"), (Strings{"sub/2.req", "sub/3.req"}));
    EXPECT_EQ(cache.Directories(true, q.Path()), (Strings{".", "other", "sub"}));
}

TEST(QueueCache, ReadersAndPublisherRunSideBySide) {
    TempDir q;
    // There are five files in each of d0 to d3, and the tree never changes, so every snapshot
    // totals 20.
    for (int i = 0; i < 20; ++i) {
        WriteFile(q / ("d" + std::to_string(i % 4) + "/" + std::to_string(i) + ".req"), "x");
    }
    QueueCache cache;
    cache.Publish(std::make_shared<const QueueListing>(ScanQueueTree(q.Path(), Now())));
    std::atomic<bool> stop{false};
    std::atomic<bool> wrongTotal{false};
    std::atomic<size_t> rounds{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            // Every reader walks at least one whole listing, however the threads are scheduled.
            do {
                size_t total = 0;
                // Directories and Files are separate calls, and a Publish can come between them.
                // Since every snapshot shows the same tree, the total must still be 20.
                for (const std::string& dir : cache.Directories(true, q.Path())) {
                    total += cache.Files(true, q.Path(), dir).size();
                }
                if (total != 20) {
                    wrongTotal = true;
                }
                ++rounds;
            } while (!stop.load());
        });
    }
    // The main thread publishes 200 scans while the readers loop.
    for (int i = 0; i < 200; ++i) {
        cache.Publish(std::make_shared<const QueueListing>(ScanQueueTree(q.Path(), Now())));
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_FALSE(wrongTotal.load());
    // With three readers each finishing at least one round, the count is at least 3.
    EXPECT_GE(rounds.load(), 3u);
}

class QueueCacheThreadTest : public ::testing::Test {
protected:
    // RequestShutdown sets process-wide state, so it is reset after each test to keep later tests
    // from starting shut down.
    void TearDown() override { ResetShutdownForTesting(); }
};

TEST_F(QueueCacheThreadTest, PublishesAtOnceThenKeepsTheListingCurrent) {
    TempDir q;
    WriteFile(q / "1.req", "x");
    QueueCache cache;
    std::atomic<int> firstScans{0};
    std::shared_ptr<const QueueListing> atFirstScan;
    std::thread thread([&] {
        // The callback runs after the thread's first scan and records what the thread had
        // published by then.
        ThreadProcessQCache(cache, q.Path(), [&] {
            atFirstScan = cache.Current();
            ++firstScans;
        });
    });
    ASSERT_TRUE(WaitFor([&] { return firstScans.load() == 1; }));
    WriteFile(q / "sub/2.req", "x");
    // sub/2.req reaches the cached listing with no explicit Publish, because the thread rescans on
    // its own.
    const bool updated = WaitFor([&] { return cache.Files(true, q.Path(), "sub").size() == 1; });
    // The request ends the thread's loop so that join returns.
    RequestShutdown();
    thread.join();

    ASSERT_NE(atFirstScan, nullptr);
    EXPECT_EQ(atFirstScan->files, (Strings{"1.req"}));
    EXPECT_TRUE(updated);
    // The first-scan callback ran only once, though the thread scanned again afterwards.
    EXPECT_EQ(firstScans.load(), 1);
}

TEST_F(QueueCacheThreadTest, ProcessCallsFollowUseQCache) {
    testing::GatewayHome home("[SMSGW]\r\nUseQCache=No\r\n");
    WriteFile(home / "Q/RT_-_hub/1.req", "x");
    // With UseQCache=No the process-wide calls read the queue directly.
    EXPECT_EQ(QueueCacheDirectories(), (Strings{".", "RT_-_hub"}));
    EXPECT_EQ(QueueCacheFiles("RT_-_hub"), (Strings{"RT_-_hub/1.req"}));

    home.SetIni("[SMSGW]\r\nUseQCache=Yes\r\n");
    // With UseQCache=Yes they answer from the process cache, so an empty published listing hides
    // the file still on disk.
    ProcessQueueCache().Publish(std::make_shared<const QueueListing>());
    EXPECT_TRUE(QueueCacheDirectories().empty());
    EXPECT_TRUE(QueueCacheFiles("RT_-_hub").empty());
}

}  // namespace
}  // namespace msgrelay
