// The distribution list files without the web server: import text, numbers, the locked
// read-change-write under many writers at once, the expansion for a submission, and the list
// pages' template filling with every value escaped.
#include "admin/list_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "admin/list_pages.h"
#include "admin/provisioning_accounts.h"
#include "support/test_support.h"

namespace msgrelay::admin {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Each line becomes "number - name". The number stops at its first space, the separators ",", ";"
// and " - " are replaced, trailing blanks are trimmed, and parentheses and "-" inside the number
// are dropped, so "(0)44-77" gives 04477. Blank lines, and lines without a digit, give no entry.
TEST(ListFilesTest, ImportTextGivesOneEntryPerLine) {
    // Each case: import text, the entries written.
    const struct {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"+447700900123 - Ann\r\n447700900124, Bob\n",
         {"+447700900123 - Ann", "447700900124 - Bob"}},
        {"447700900125;Cy  \r\n", {"447700900125 - Cy"}},
        {"447 700 900126 Di", {"447 - 700 900126 Di"}},  // the number ends at its first space
        {"(0)44-77\t- Ed", {"04477 - Ed"}},              // "-" inside a number is dropped
        {"\xEF\xBB\xBF"
         "447700900127\r\n\r\n",
         {"447700900127"}},     // byte-order mark skipped
        {"Fred\r\n+\r\n", {}},  // no digits: no entry
        {"447700900128 - a\x01"
         "b",
         {"447700900128 - a b"}},  // no control character kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseImportText(c.text), c.entries) << c.text;
    }
    // A line of 150 digits is cut so that its number part is kMaxEntryPart characters long.
    EXPECT_EQ(ParseImportText(std::string(150, '1')).front().size(), kMaxEntryPart);
}

// The rows show that letters, digits, '-', '.', '_' and '@' are accepted. A leading '.' or '-',
// separators, blanks, control characters and ':' are refused, and so is a name one longer than
// kMaxListNameLength.
TEST(ListFilesTest, ListNamesAreOnePlainPathComponent) {
    for (const char* name : {"Staff", "team-2", "a.b_c@d", "9"}) {
        EXPECT_TRUE(IsValidListName(name)) << name;
    }
    for (const char* name :
         {"", ".", "..", "../x", "a/b", "a\\b", ".hidden", "-x", "a b", "a\nb", "a:b"}) {
        EXPECT_FALSE(IsValidListName(name)) << name;
    }
    EXPECT_FALSE(IsValidListName(std::string(kMaxListNameLength + 1, 'a')));
}

// MSGRELAY_HOME points at a fresh temporary directory, so the list directories are created under
// it.
class ListDirectoryTest : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv env_{"MSGRELAY_HOME", home_.Path()};
};

TEST_F(ListDirectoryTest, ManyWritersAtOnceLoseNoMember) {
    // The true argument creates the account's directory. The test assumes it succeeds, and the
    // returned path ends so that a file name can be appended to it directly.
    const std::string directory = *ListDirectory("u", true);
    constexpr int kWriters = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&directory, w] {
            for (int i = 0; i < kEach; ++i) {
                // The numbers are distinct across writers because i stays below 1000. For example,
                // writer 3's item 5 is 4477003005.
                const std::string entry = std::to_string(4477000000 + w * 1000 + i);
                // Each call locks, reads Busy.TXT into entries, appends one entry and writes it
                // back. Eight threads race through this at once.
                EditEntryFiles(
                    directory, {"Busy.TXT"},
                    [&entry](std::vector<std::vector<std::string>>& files) {
                        return AppendNewEntries(files[0], {entry});
                    },
                    false);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const auto members = ReadListMembers("u", "Busy");
    ASSERT_TRUE(members);
    // 8 writers times 40 entries gives 320. A read-change-write that lost another writer's update
    // would leave fewer.
    EXPECT_EQ(members->size(), static_cast<size_t>(kWriters * kEach));
}

TEST_F(ListDirectoryTest, RewritingTruncatesAndAnEmptiedListIsRemoved) {
    const std::string directory = *ListDirectory("", true);
    // The first line is longer than the single line that remains after the edit.
    WriteFile(directory + "Staff.TXT", "447700900001 - A long name\r\n447700900002\r\n");
    EXPECT_EQ(EditEntryFiles(
                  directory, {"Staff.TXT"},
                  [](std::vector<std::vector<std::string>>& files) {
                      return RemoveEntry(files[0], "447700900001");
                  },
                  true),
              EditOutcome::kWritten);
    // The file is exactly the one kept entry with CRLF. No tail of the longer old content is left
    // behind, so the rewrite truncated.
    EXPECT_EQ(ReadFile(directory + "Staff.TXT"), "447700900002\r\n");
    // With the last argument true, an edit that empties the list reports kDeleted.
    EXPECT_EQ(EditEntryFiles(
                  directory, {"Staff.TXT"},
                  [](std::vector<std::vector<std::string>>& files) {
                      return RemoveEntry(files[0], "447700900002");
                  },
                  true),
              EditOutcome::kDeleted);
    // The deleted list no longer exists, so reading its members gives nullopt.
    EXPECT_FALSE(ReadListMembers("", "Staff"));
}

TEST_F(ListDirectoryTest, MembersForASubmissionAreTheNumbersEachOnce) {
    const std::string directory = *ListDirectory("u", true);
    // The file has a byte-order mark, mixed line ends and a number repeated with another name.
    WriteFile(directory + "Staff.TXT",
              "\xEF\xBB\xBF+447700900123 - Ann\r\n447700900124\n+447700900123 - again\r\n");
    // Only the number parts are kept, in first-seen order, and each appears once.
    EXPECT_EQ(ReadListMembers("u", "Staff"),
              (std::vector<std::string>{"+447700900123", "447700900124"}));
    // Another account's list, the shared one, and names that leave the directory are not it.
    EXPECT_FALSE(ReadListMembers("v", "Staff"));
    EXPECT_FALSE(ReadListMembers("", "Staff"));
    // A list name or account name that could leave the account's directory gives nullopt, not a
    // read elsewhere.
    EXPECT_FALSE(ReadListMembers("u", "../u/Staff"));
    EXPECT_FALSE(ReadListMembers("..", "Staff"));
    EXPECT_FALSE(ListDirectory("a/b", true));
}

// Placeholders match without regard to case. A line holding a repeated placeholder is emitted once
// per value, or not at all for an empty set. Every line, including the last, ends in CRLF.
TEST(ListPagesTest, RepeatedLinesAndValuesAreFilledEscaped) {
    ListPage page;
    page.values["@@DListName@@"] = "A&B";
    page.repeated["@@DListMembers@@"] = {"1 - <script>", "2 - \"x\""};
    page.repeated["@@AddrBookMembers@@"] = {};
    EXPECT_EQ(RenderListPage("<h1>@@dlistname@@</h1>\n<li>@@DListMembers@@</li>\r\n"
                             "<p>@@AddrBookMembers@@</p>\nend",
                             page),
              "<h1>A&amp;B</h1>\r\n<li>1 - &lt;script&gt;</li>\r\n"
              "<li>2 - &quot;x&quot;</li>\r\nend\r\n");
}

// The rows show that matching ignores case and that some words share a code. An unknown or empty
// word gives 0.
TEST(ProvisioningTest, WebOptionsWordsGiveTheirCodes) {
    const std::pair<const char*, int> cases[] = {
        {"Advanced", 176}, {"all", 176},         {"TextOnly", 177}, {"TEXT", 177}, {"SMSMMS", 178},
        {"SMSWAPMM", 179}, {"SMSMMSWAPMM", 180}, {"SMS", 0},        {"", 0},
    };
    for (const auto& [word, code] : cases) {
        EXPECT_EQ(WebOptionsCode(word), code) << word;
    }
}

// From the rows: an optional single leading '+', then only digits, at least 3 characters in all,
// with 20 digits accepted and 21 refused. Hosts take letters, digits, '.' and '-', but must not
// start with either punctuation mark.
TEST(ProvisioningTest, SdkLinkNumbersAndHostsAreChecked) {
    for (const std::string number : {"447700900001", "+123", "99999999999999999999"}) {
        EXPECT_TRUE(IsValidSdkLinkNumber(number)) << number;
    }
    for (const std::string number :
         {"", "12", "+", "44a", "1=2", "++123", "999999999999999999999"}) {
        EXPECT_FALSE(IsValidSdkLinkNumber(number)) << number;
    }
    for (const char* host : {"10.0.0.5", "host.example", "a-b"}) {
        EXPECT_TRUE(IsValidLinkHost(host)) << host;
    }
    for (const char* host : {"", "-x", ".x", "a b", "a\r\nb", "a:1", "a/b"}) {
        EXPECT_FALSE(IsValidLinkHost(host)) << host;
    }
}

}  // namespace
}  // namespace msgrelay::admin
