// Names without regard to case: wildcard matching, look-up of the stored spelling, scans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>

#include "platform/files.h"
#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::TempDir;
using msgrelay::testing::WriteFile;

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// Expected values follow the wildcard rules: "*" any run (also empty), "?" exactly one
// character, ASCII letters without regard to case, everything else literal.
const MatchCase kMatchCases[] = {
    {"*.REQ", "x.req", true},
    {"*.req", "X.REQ", true},
    {"*.in", "0001.IN", true},
    {"*.REQ", "x.req.tmp", false},
    {"*.REQ", "req", false},
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"a?c", "ABC", true},
    {"a?c", "ac", false},
    {"x?", "x", false},
    {"*?", "", false},
    {"*?", "a", true},
    {"", "", true},
    {"", "a", false},
    {"*", "", true},
    {"*", "any name.at all", true},
    {"**", "x", true},
    {"*.*", "README", true},  // "every file", as the gateway's clean-up means it
    {"*.*", "a.b", true},
    {"*.TMP", "README", false},
    // Backtracking: the first place a "*" could stop is not always the right one.
    {"*a*b", "xaxxb", true},
    {"*a*b", "xaxbxb", true},
    {"*a*b", "xaxbxa", false},
    {"*ab", "aab", true},
    {"*aab", "aaab", true},
    {"a*a*a", "aaa", true},
    {"a*a*a", "aa", false},
    {"*x*y*z", "xyxyzyz", true},
    {"*x*y*z", "zyx", false},
    {"ROUTE-?-*.LCK", "route-1-22.lck", true},
    {"ROUTE-?-*.LCK", "route-12-2.lck", false},
    // Not glob syntax, and no case folding beyond ASCII.
    {"[a]", "[A]", true},
    {"[a]", "a", false},
    {"\xC4*", "\xE4x", false},
};

TEST(MatchFileName, FollowsWildcardTable) {
    for (const MatchCase& c : kMatchCases) {
        EXPECT_EQ(MatchFileName(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST(FindNameNoCase, ReturnsStoredSpellingPreferringExact) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectories(dir / "SMPPDATA"));
    WriteFile(dir / "x.REQ", "");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "SMPPData"), "SMPPDATA");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "X.req"), "x.REQ");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "x.REQ"), "x.REQ");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "y.req"), std::nullopt);
    EXPECT_EQ(FindNameNoCase(dir.Path(), "x.RE"), std::nullopt);
    EXPECT_EQ(FindNameNoCase(dir.Path(), ""), std::nullopt);
    EXPECT_EQ(FindNameNoCase(dir / "missing", "x.req"), std::nullopt);

    // With two spellings present, the exact one wins, and any other look-up agrees on one.
    ASSERT_TRUE(CreateDirectories(dir / "SMPPData"));
    EXPECT_EQ(FindNameNoCase(dir.Path(), "SMPPData"), "SMPPData");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "SMPPDATA"), "SMPPDATA");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "smppdata"), "SMPPDATA");
}

// Sets a directory's modification time an hour back, as if nothing had changed in it lately.
void AgeDirectory(const std::string& path) {
    timespec old[2] = {};
    old[0].tv_sec = old[1].tv_sec = time(nullptr) - 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// A directory that has long been quiet is where an answer may be remembered; every entry added
// or removed afterwards must still be seen by the next look-up.
TEST(FindNameNoCase, SeesEveryChangeToAQuietDirectory) {
    TempDir dir;
    const std::string account = dir / "acct/";
    ASSERT_TRUE(CreateDirectories(account));
    WriteFile(account + "2026.QTA", "");
    AgeDirectory(account);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), std::nullopt);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), std::nullopt);

    WriteFile(account + "sms.ctr", "");
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), "sms.ctr");

    AgeDirectory(account);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), "sms.ctr");
    ASSERT_EQ(unlink((account + "sms.ctr").c_str()), 0);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), std::nullopt);

    // A directory replaced by another of the same name and time stamp is another directory.
    AgeDirectory(account);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), std::nullopt);
    struct stat before {};
    ASSERT_EQ(stat(account.c_str(), &before), 0);
    ASSERT_EQ(rename(account.c_str(), (dir / "old").c_str()), 0);
    ASSERT_TRUE(CreateDirectories(account));
    WriteFile(account + "Sms.Ctr", "");
    const timespec same[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, account.c_str(), same, 0), 0);
    EXPECT_EQ(FindNameNoCase(account, "SMS.CTR"), "Sms.Ctr");
}

TEST(ListDirectory, SortsFiltersByPatternAndKindAndSkipsHiddenNamesAndLinks) {
    TempDir dir;
    for (const char* name : {"b.req", "A.REQ", "c.txt", ".hidden.req", ".x.req.0123.tmp"}) {
        WriteFile(dir / name, "x");
    }
    ASSERT_TRUE(CreateDirectories(dir / "sub.req"));
    ASSERT_TRUE(CreateDirectories(dir / "Q"));
    ASSERT_TRUE(CreateDirectories(dir / ".hiddendir"));
    // Links are never listed, whatever they point to: a walk must not leave its tree.
    ASSERT_EQ(symlink("b.req", (dir / "link.req").c_str()), 0);
    ASSERT_EQ(symlink("Q", (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling.req").c_str()), 0);

    using Names = std::vector<std::string>;
    EXPECT_EQ(ListDirectory(dir.Path(), "*.req"), (Names{"A.REQ", "b.req"}));
    EXPECT_EQ(ListDirectory(dir.Path(), "*.REQ", EntryKind::kAll),
              (Names{"A.REQ", "b.req", "sub.req"}));
    EXPECT_EQ(ListDirectory(dir.Path(), "*", EntryKind::kDirectories), (Names{"Q", "sub.req"}));
    EXPECT_EQ(ListDirectory(dir.Path(), "*"), (Names{"A.REQ", "b.req", "c.txt"}));
    EXPECT_EQ(ListDirectory(dir.Path(), "*.none"), Names{});
    EXPECT_EQ(ListDirectory(dir / "missing", "*"), Names{});
}

std::vector<std::string>* reportedLinks = nullptr;

// The links a listing passes over reach the reporter, those the pattern matches only.
TEST(ListDirectory, HandsTheLinksItPassesOverToTheReporter) {
    TempDir dir;
    WriteFile(dir / "a.req", "x");
    ASSERT_TRUE(CreateDirectories(dir / "Q"));
    ASSERT_EQ(symlink("a.req", (dir / "link.req").c_str()), 0);
    ASSERT_EQ(symlink("Q", (dir / "linkdir").c_str()), 0);
    std::vector<std::string> seen;
    reportedLinks = &seen;
    SetSkippedLinkReporter([](const std::string& path) { reportedLinks->push_back(path); });
    const std::vector<std::string> files = ListDirectory(dir.Path(), "*.req");
    const std::vector<std::string> dirs = ListDirectory(dir.Path(), "*", EntryKind::kDirectories);
    SetSkippedLinkReporter(nullptr);
    reportedLinks = nullptr;
    EXPECT_EQ(files, std::vector<std::string>{"a.req"});
    EXPECT_EQ(dirs, std::vector<std::string>{"Q"});
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{dir / "link.req", dir / "link.req", dir / "linkdir"}));
}

}  // namespace
}  // namespace msgrelay::platform
