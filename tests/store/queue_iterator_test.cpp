// The queue iterator: order, patterns, hidden files, depth, and stale empty subdirectories.
#include "store/queue_iterator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::TempDir;
using testing::WriteFile;

// Runs one full walk and collects every relative name that First and then Next return, stopping at
// the first empty result. It takes the iterator by reference so a test can pass one built with its
// own clock and then inspect side effects such as removed directories.
std::vector<std::string> Walk(QueueIterator& iterator, const std::string& root, bool all,
                              const std::string& pattern) {
    std::vector<std::string> found;
    for (auto file = iterator.First(root, all, pattern); file; file = iterator.Next()) {
        found.push_back(*file);
    }
    return found;
}

// Same walk with a default-constructed iterator, for tests that need no clock of their own.
std::vector<std::string> Walk(const std::string& root, bool all, const std::string& pattern) {
    QueueIterator iterator;
    return Walk(iterator, root, all, pattern);
}

// Expects the root's files first and then each subdirectory's files, each group in name order, and
// names given relative to the root with a '/' separator. The pattern "*.REQ" also takes ".req" and
// ".Req", so matching ignores case.
TEST(QueueIterator, RootFirstThenSubdirectoriesEachSortedByName) {
    TempDir q;
    for (const char* name : {"0000000C.req", "0000000A.REQ", "0000000B.req", "B/00000002.req",
                             "B/00000001.req", "A/00000009.req", "A/00000003.Req"}) {
        WriteFile(q / name, "x");
    }
    QueueIterator iterator;
    std::vector<std::string> found;
    std::string file;
    // Walks the same tree through the free-function interface, which reports "more" as a bool and
    // writes each name through the out pointer. It must give the same order as First and Next.
    for (bool more = FirstQueueFile(&iterator, q.Path(), true, "*.REQ", &file); more;
         more = NextQueueFile(&iterator, &file)) {
        found.push_back(file);
    }
    CloseQueueIterator(&iterator);
    EXPECT_EQ(found, (std::vector<std::string>{"0000000A.REQ", "0000000B.req", "0000000C.req",
                                               "A/00000003.Req", "A/00000009.req", "B/00000001.req",
                                               "B/00000002.req"}));
    // After CloseQueueIterator the walk is over, so a further NextQueueFile reports nothing.
    EXPECT_FALSE(NextQueueFile(&iterator, &file));
}

// Leading-dot files and directories are skipped, so .e.req, sub/.h.req and .hidden/j.req never
// appear. Only one level below the root is walked, so sub/deeper/i.req is missed even by "*". The
// pattern must match the whole name, so d.req.tmp fails "*.req" while "?" stands for exactly one
// character.
TEST(QueueIterator, PatternHiddenNamesAndDepth) {
    TempDir q;
    for (const char* name : {"a.req", "b.REQ", "c.txt", "d.req.tmp", ".e.req", ".f.req.0123.tmp",
                             "sub/g.rEq", "sub/.h.req", "sub/deeper/i.req", ".hidden/j.req"}) {
        WriteFile(q / name, "x");
    }
    struct Case {
        const char* pattern;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"*.REQ", {"a.req", "b.REQ", "sub/g.rEq"}},
        {"*.req", {"a.req", "b.REQ", "sub/g.rEq"}},
        {"?.TXT", {"c.txt"}},
        {"*", {"a.req", "b.REQ", "c.txt", "d.req.tmp", "sub/g.rEq"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(q.Path(), true, c.pattern), c.found) << c.pattern;
    }
}

// With `all` false, subdirectories whose names contain a dot (DelayQ.d, x.y) are skipped, while
// '#', '_' and '-' do not exclude a name. With `all` true they are walked and sorted among the
// rest.
TEST(QueueIterator, WithoutAllSubdirectoriesOnlyNamesWithoutExtension) {
    TempDir q;
    for (const char* name :
         {"r.req", "RT_-_hub_-_alice/1.req", "###0001/2.req", "DelayQ.d/3.req", "x.y/4.req"}) {
        WriteFile(q / name, "x");
    }
    EXPECT_EQ(Walk(q.Path(), false, "*.req"),
              (std::vector<std::string>{"r.req", "###0001/2.req", "RT_-_hub_-_alice/1.req"}));
    EXPECT_EQ(Walk(q.Path(), true, "*.req"),
              (std::vector<std::string>{"r.req", "###0001/2.req", "DelayQ.d/3.req",
                                        "RT_-_hub_-_alice/1.req", "x.y/4.req"}));
}

// Each case builds one subdirectory with no file matching "*.req" and moves the iterator's clock
// ahead. Only the empty one seen two minutes later is removed. Any content, even a non-matching
// file or a dot-prefixed temporary file, keeps it.
TEST(QueueIterator, MatchlessSubdirectoriesAreRemovedOnlyWhenStale) {
    struct Case {
        const char* name;
        std::vector<std::string> content;  // files inside the subdirectory
        int64_t minutesLater;              // how far the iterator's clock is ahead
        bool removed;
    };
    const Case cases[] = {
        {"empty and written two minutes ago", {}, 2, true},
        {"empty but written just now", {}, 0, false},
        {"holds only other files", {"note.txt"}, 2, false},
        {"holds a file still being written", {".00000001.req.0f.tmp"}, 2, false},
        {"holds a queue file", {"00000001.req"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir q;
        // The trailing slash lets `sub + name` below form paths inside it without another
        // separator.
        const std::string sub = q / "sub/";
        ASSERT_EQ(mkdir(sub.c_str(), 0750), 0);
        for (const std::string& name : c.content) {
            WriteFile(sub + name, "x");
        }
        // The injected clock returns wall time plus minutesLater * 60 seconds, so a value of 2
        // makes the directory look 120 seconds old.
        const int64_t now = static_cast<int64_t>(std::time(nullptr)) + c.minutesLater * 60;
        QueueIterator iterator([now] { return now; });
        // The names are discarded because only the removal side effect is checked.
        Walk(iterator, q.Path(), true, "*.req");
        EXPECT_EQ(!Exists(sub), c.removed);
    }
}

// The root is empty and the clock is an hour ahead, so it would qualify as stale if it were a
// subdirectory, yet it must survive.
TEST(QueueIterator, TheRootIsNeverRemoved) {
    TempDir q;
    const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 3600;
    QueueIterator iterator([later] { return later; });
    EXPECT_TRUE(Walk(iterator, q.Path(), true, "*.req").empty());
    EXPECT_TRUE(Exists(q.Path()));
}

// Close drops the walk in progress, so Next gives nullopt. A new First restarts from the first
// name rather than continuing after "1.req".
TEST(QueueIterator, CloseEndsTheWalkAndFirstStartsAgain) {
    TempDir q;
    WriteFile(q / "1.req", "x");
    WriteFile(q / "2.req", "x");
    QueueIterator iterator;
    EXPECT_EQ(iterator.First(q.Path(), true, "*.req"), "1.req");
    iterator.Close();
    EXPECT_EQ(iterator.Next(), std::nullopt);
    EXPECT_EQ(iterator.First(q.Path(), true, "*.req"), "1.req");
    EXPECT_EQ(iterator.Next(), "2.req");
    EXPECT_EQ(iterator.Next(), std::nullopt);
}

// A root that does not exist yields an empty walk and no failure.
TEST(QueueIterator, AMissingRootGivesNothing) {
    TempDir q;
    EXPECT_TRUE(Walk(q / "absent/", true, "*.req").empty());
}

}  // namespace
}  // namespace msgrelay
