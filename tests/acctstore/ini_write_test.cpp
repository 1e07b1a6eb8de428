// Writes to INI-form files: text edits that keep every other line, value escaping, refused
// names, file modes and concurrent writers (threads and processes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

namespace msgrelay::testing {
namespace {

// One edit through IniWriteProfileString and the whole file text expected afterwards; a null value
// removes the key and a null key removes the section.
struct EditCase {
    const char* label;
    const char* initial;  // nullptr: no file yet
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
};

// A comment before any section, a comment inside [S] and a blank line before [T] let each case
// show which surrounding lines an edit keeps.
const char* const kCrLfFile =
    "; top comment\r\n[S]\r\nA=1\r\n; keep me\r\nB=2\r\n\r\n[T]\r\nC=3\r\n";

// Expected texts: only the edited line changes; a new key goes after the section's last
// non-blank line; new lines take the file's line end (CR LF for a new file).
const EditCase kEditCases[] = {
    {"replace key", kCrLfFile, "S", "B", "9",
     "; top comment\r\n[S]\r\nA=1\r\n; keep me\r\nB=9\r\n\r\n[T]\r\nC=3\r\n"},
    {"replace ignores case", kCrLfFile, "s", "a", "x",
     "; top comment\r\n[S]\r\na=x\r\n; keep me\r\nB=2\r\n\r\n[T]\r\nC=3\r\n"},
    {"add key before trailing blank", kCrLfFile, "S", "New", "v",
     "; top comment\r\n[S]\r\nA=1\r\n; keep me\r\nB=2\r\nNew=v\r\n\r\n[T]\r\nC=3\r\n"},
    {"remove key", kCrLfFile, "S", "A", nullptr,
     "; top comment\r\n[S]\r\n; keep me\r\nB=2\r\n\r\n[T]\r\nC=3\r\n"},
    {"remove section", kCrLfFile, "S", nullptr, nullptr, "; top comment\r\n[T]\r\nC=3\r\n"},
    {"remove last section", kCrLfFile, "t", nullptr, nullptr,
     "; top comment\r\n[S]\r\nA=1\r\n; keep me\r\nB=2\r\n\r\n"},
    {"new section", kCrLfFile, "U", "K", "V",
     "; top comment\r\n[S]\r\nA=1\r\n; keep me\r\nB=2\r\n\r\n[T]\r\nC=3\r\n\r\n[U]\r\nK=V\r\n"},
    {"remove missing key", kCrLfFile, "S", "Z", nullptr, kCrLfFile},
    {"remove missing section", kCrLfFile, "Z", nullptr, nullptr, kCrLfFile},
    {"LF file stays LF", "[S]\nA=1\n", "S", "B", "2", "[S]\nA=1\nB=2\n"},
    {"LF file new section", "[S]\nA=1\n", "T", "B", "2", "[S]\nA=1\n\n[T]\nB=2\n"},
    {"no final newline, add", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
    {"no final newline, replace", "[S]\nA=1", "S", "A", "5", "[S]\nA=5"},
    {"duplicate section: first edited", "[S]\nA=1\n[S]\nB=2\n", "S", "B", "3",
     "[S]\nA=1\nB=3\n[S]\nB=2\n"},
    {"duplicate key: first replaced", "[S]\nA=1\nA=2\n", "S", "A", "3", "[S]\nA=3\nA=2\n"},
    {"key lines before any section untouched", "A=0\n[S]\nA=1\n", "S", "A", "7", "A=0\n[S]\nA=7\n"},
    {"BOM kept", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "2", "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
    {"new file is CR LF", nullptr, "S", "K", "V", "[S]\r\nK=V\r\n"},
    {"value with outer blanks quoted", "[S]\n", "S", "K", " x ", "[S]\nK=\" x \"\n"},
    {"value in quotes quoted again", "[S]\n", "S", "K", "'q'", "[S]\nK=\"'q'\"\n"},
};

class IniWriteTest : public AcctstoreTest {};

TEST_F(IniWriteTest, EditsChangeOnlyTheirLine) {
    const std::string path = home_ / "edit.ini";
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.label);
        // The file is removed before every case so one case's result never becomes the next case's
        // starting text, and a null initial text tests creation.
        std::remove(path.c_str());
        if (c.initial != nullptr) {
            WriteFile(path, c.initial);
        }
        EXPECT_EQ(IniWriteProfileString(path.c_str(), c.section, c.key, c.value), 1);
        // A missing file reads as a marker text, which no expected text equals.
        EXPECT_EQ(ReadFile(path).value_or("<missing>"), c.expected);
    }
}

TEST_F(IniWriteTest, ValuesReadBackAsWritten) {
    const std::string path = home_ / "round.ini";
    // Each value is one the reader would trim or unquote, or holds = and ;, so it reads back
    // unchanged only if the writer quotes it; all go to the same key, so each write after the
    // first replaces a line.
    const char* const values[] = {"plain", " x ", "'q'", "\"both\"", "a=b;c", ""};
    char buffer[64];
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ASSERT_EQ(IniWriteProfileString(path.c_str(), "S", "K", value), 1);
        IniGetProfileString(path.c_str(), "S", "K", "dflt", buffer, sizeof buffer);
        // The empty value must read back as empty, not as the default dflt.
        EXPECT_STREQ(buffer, value);
    }
}

// A value can never add a key or a section: line breaks are written as two characters and
// other control characters are dropped.
TEST_F(IniWriteTest, ValueCannotInjectLines) {
    ASSERT_EQ(SMSIniWriteProfileString("Route1", "Host", "x\r\nSMSCRoute=evil"), 1);
    // The literal is split after \x7f because a hex escape would otherwise take the following c as
    // another hex digit.
    ASSERT_EQ(SMSIniWriteProfileString("Route1", "Name",
                                       "a\tb\x01\x7f"
                                       "c\n[SMSGW]"),
              1);
    char buffer[128];
    SMSIniGetProfileString("Route1", "Host", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "x\\r\\nSMSCRoute=evil");
    SMSIniGetProfileString("Route1", "Name", "", buffer, sizeof buffer);
    // Tab, \x01 and \x7f are dropped and the line feed becomes a backslash and n.
    EXPECT_STREQ(buffer, "abc\\n[SMSGW]");
    // A result of 4 is the length of the default none, so no SMSCRoute key was created.
    EXPECT_EQ(SMSIniGetProfileString("Route1", "SMSCRoute", "none", buffer, sizeof buffer), 4u);
    EXPECT_EQ(SMSIniGetSectionNames(buffer, sizeof buffer), 7u);  // "Route1" only
    // 10 is Host and Name with their NULs, so the section holds only the two written keys.
    EXPECT_EQ(SMSIniGetProfileString("Route1", nullptr, "", buffer, sizeof buffer), 10u);
}

TEST_F(IniWriteTest, RefusedNamesLeaveNoFile) {
    struct Refused {
        const char* section;
        const char* key;
    };
    // Sections with ] or a line break, empty, blank or null; keys with =, a leading [ or ; or tab,
    // a CR, or empty; and a section removal with a refused name.
    const Refused refused[] = {
        {"a]b", "K"}, {"a\nb", "K"}, {"", "K"},    {"  ", "K"}, {nullptr, "K"}, {"S", "k=v"},
        {"S", "[k"},  {"S", ";k"},   {"S", "k\r"}, {"S", ""},   {"S", "\tk"},   {"a]b", nullptr},
    };
    const std::string path = home_ / "refused.ini";
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.section ? r.section : "(null)") + "/" + (r.key ? r.key : ""));
        EXPECT_EQ(IniWriteProfileString(path.c_str(), r.section, r.key, "v"), 0);
    }
    // Since every call returned 0, no refused write may have created the file.
    EXPECT_FALSE(Exists(path));
}

TEST_F(IniWriteTest, ModesOfNewAndExistingFiles) {
    const mode_t oldMask = umask(027);
    ASSERT_EQ(SMSIniWriteProfileString("SMSGW", "K", "v"), 1);
    EXPECT_EQ(FileMode(home_ / "SMSGW.INI"), 0600);
    ASSERT_EQ(IniWriteProfileString((home_ / "other.ini").c_str(), "S", "K", "v"), 1);
    // A new ordinary file gets 0666 less the mask of 027, while SMSGW.INI above is created 0600
    // under the same mask.
    EXPECT_EQ(FileMode(home_ / "other.ini"), 0640);
    ASSERT_EQ(chmod((home_ / "other.ini").c_str(), 0604), 0);
    // A rewrite keeps the existing 0604 instead of applying the new-file mode.
    ASSERT_EQ(IniWriteProfileString((home_ / "other.ini").c_str(), "S", "K", "w"), 1);
    EXPECT_EQ(FileMode(home_ / "other.ini"), 0604);
    umask(oldMask);
}

// Writers of different keys must not lose each other's updates: two threads, then a second
// process writing while this one does.
TEST_F(IniWriteTest, ConcurrentWritersLoseNothing) {
    const std::string path = home_ / "busy.ini";
    const auto writeKeys = [&path](const std::string& prefix, int count) {
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            const std::string key = prefix + std::to_string(i);
            failures += IniWriteProfileString(path.c_str(), "S", key.c_str(), key.c_str()) ? 0 : 1;
        }
        return failures;
    };
    // The child is forked before any thread starts, so it copies a single-threaded process.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // _exit ends the child without running the test framework's exit handling, reporting 0
        // only if all 40 writes succeeded.
        _exit(writeKeys("P", 40) == 0 ? 0 : 1);
    }
    int failures1 = 0;
    int failures2 = 0;
    // The two threads and the child process all write distinct keys of section S in the same file
    // at the same time.
    std::thread first([&] { failures1 = writeKeys("A", 50); });
    std::thread second([&] { failures2 = writeKeys("B", 50); });
    first.join();
    second.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures1, 0);
    EXPECT_EQ(failures2, 0);

    char buffer[32];
    // A lost update would show as a key reading back empty instead of its own name.
    for (const auto& [prefix, count] : {std::pair{"A", 50}, {"B", 50}, {"P", 40}}) {
        for (int i = 0; i < count; ++i) {
            const std::string key = prefix + std::to_string(i);
            IniGetProfileString(path.c_str(), "S", key.c_str(), "", buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer), key);
        }
    }
}

}  // namespace
}  // namespace msgrelay::testing
