// Reads of INI-form files: one table of tricky files and the results a read must give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::string_literals;

// LF line ends; comments, duplicates, quotes and blanks in every position.
const std::string kMixedBag =
    "; leading comment\n"
    "orphan=before any section\n"
    "[General]\n"
    "Name = Alpha \n"
    "name=second\n"
    "Quoted=\"  padded  \"\n"
    "Single='x'\n"
    "Mismatched=\"abc'\n"
    "Empty=\n"
    "  Spaced  =  a b  \n"
    "BareKey\n"
    ";Hidden=1\n"
    "  ; indented comment\n"
    "Tabbed\t=\ttab\t\n"
    "[general]\n"
    "Extra=only in duplicate\n"
    "[ Routes ]trailing text\n"
    "R1=one\n"
    "R2=two\n";

// CR LF line ends, a UTF-8 BOM before the first header, no newline after the last line.
const std::string kCrLfWithBom =
    "\xEF\xBB\xBF[SMSGW]\r\nDebug=Yes\r\nPort = 8800\r\n\r\n[Route1]\r\nHost=h1\r\nLast=end";

// Both line ends in one file.
const std::string kMixedEnds = "[A]\nk1=v1\r\nk2=v2\n[B]\r\nk3=v3\r\n";

enum class Call { kValue, kSection, kSectionNames };

struct ReadCase {
    const char* label;
    const std::string* file;
    Call call;
    const char* section;
    const char* key;
    const char* defaultValue;
    unsigned size;
    std::string expected;  // the buffer's bytes, through the final NUL (both NULs of a list)
    unsigned result;
};

// Expected values follow the read rules: blanks trimmed around keys and values, one pair of
// matching quotes removed, first section and first key of a name win, a default loses its
// trailing blanks, values are cut to size - 1, lists that do not fit are cut at a whole entry
// (part of the first when none fits) and report size - 2.
const ReadCase kReadCases[] = {
    {"value trimmed", &kMixedBag, Call::kValue, "General", "Name", "d", 100, "Alpha\0"s, 5},
    {"names ignore case", &kMixedBag, Call::kValue, "GENERAL", "NAME", "d", 100, "Alpha\0"s, 5},
    {"key only in duplicate section", &kMixedBag, Call::kValue, "general", "Extra", "dflt", 100,
     "dflt\0"s, 4},
    {"double quotes removed", &kMixedBag, Call::kValue, "General", "Quoted", "", 100,
     "  padded  \0"s, 10},
    {"single quotes removed", &kMixedBag, Call::kValue, "General", "Single", "", 100, "x\0"s, 1},
    {"unmatched quotes kept", &kMixedBag, Call::kValue, "General", "Mismatched", "", 100,
     "\"abc'\0"s, 5},
    {"empty value is not the default", &kMixedBag, Call::kValue, "General", "Empty", "dflt", 100,
     "\0"s, 0},
    {"blanks around key and =", &kMixedBag, Call::kValue, "General", "Spaced", "", 100, "a b\0"s,
     3},
    {"tabs are blanks", &kMixedBag, Call::kValue, "General", "Tabbed", "", 100, "tab\0"s, 3},
    {"line without = is a key", &kMixedBag, Call::kValue, "General", "BareKey", "dflt", 100, "\0"s,
     0},
    {"commented key absent", &kMixedBag, Call::kValue, "General", "Hidden", "dflt", 100, "dflt\0"s,
     4},
    {"lines before a section unreachable", &kMixedBag, Call::kValue, "", "orphan", "dflt", 100,
     "dflt\0"s, 4},
    {"header trimmed, text after ] ignored", &kMixedBag, Call::kValue, "routes", "R2", "", 100,
     "two\0"s, 3},
    {"default loses trailing blanks", &kMixedBag, Call::kValue, "General", "Missing",
     "fall back \t ", 100, "fall back\0"s, 9},
    {"NULL default is empty", &kMixedBag, Call::kValue, "Nowhere", "Missing", nullptr, 100, "\0"s,
     0},
    {"value cut to size - 1", &kMixedBag, Call::kValue, "General", "Name", "", 4, "Alp\0"s, 3},
    {"default cut to size - 1", &kMixedBag, Call::kValue, "General", "Missing", "abcdef", 3,
     "ab\0"s, 2},
    {"size 1 gives empty", &kMixedBag, Call::kValue, "General", "Name", "", 1, "\0"s, 0},
    {"key list", &kMixedBag, Call::kValue, "Routes", nullptr, "", 100, "R1\0R2\0\0"s, 6},
    {"key list with bare key", &kMixedBag, Call::kValue, "General", nullptr, "", 100,
     "Name\0name\0Quoted\0Single\0Mismatched\0Empty\0Spaced\0BareKey\0Tabbed\0\0"s, 63},
    {"key list cut at whole entry", &kMixedBag, Call::kValue, "Routes", nullptr, "", 5, "R1\0\0\0"s,
     3},
    {"key list of missing section", &kMixedBag, Call::kValue, "Nope", nullptr, "", 10, "\0\0"s, 0},
    {"section names", &kMixedBag, Call::kSectionNames, nullptr, nullptr, nullptr, 100,
     "General\0general\0Routes\0\0"s, 23},
    {"section names cut", &kMixedBag, Call::kSectionNames, nullptr, nullptr, nullptr, 12,
     "General\0\0\0\0\0"s, 10},
    {"first name longer than buffer", &kMixedBag, Call::kSectionNames, nullptr, nullptr, nullptr, 5,
     "Gen\0\0"s, 3},
    {"section names through NULL section", &kMixedBag, Call::kValue, nullptr, "ignored", "", 100,
     "General\0general\0Routes\0\0"s, 23},
    {"whole section", &kMixedBag, Call::kSection, "general", nullptr, nullptr, 200,
     "Name=Alpha\0name=second\0Quoted=\"  padded  \"\0Single='x'\0Mismatched=\"abc'\0"
     "Empty=\0Spaced=a b\0BareKey\0Tabbed=tab\0\0"s,
     108},
    {"whole section cut", &kMixedBag, Call::kSection, "General", nullptr, nullptr, 30,
     "Name=Alpha\0name=second\0\0\0\0\0\0\0\0"s, 28},
    {"whole missing section", &kMixedBag, Call::kSection, "Nope", nullptr, nullptr, 10, "\0\0"s, 0},
    {"BOM skipped", &kCrLfWithBom, Call::kValue, "smsgw", "debug", "", 100, "Yes\0"s, 3},
    {"CR not part of value", &kCrLfWithBom, Call::kValue, "SMSGW", "Port", "", 100, "8800\0"s, 4},
    {"no final newline", &kCrLfWithBom, Call::kValue, "Route1", "Last", "", 100, "end\0"s, 3},
    {"CR LF section names", &kCrLfWithBom, Call::kSectionNames, nullptr, nullptr, nullptr, 100,
     "SMSGW\0Route1\0\0"s, 13},
    {"mixed ends LF", &kMixedEnds, Call::kValue, "A", "k2", "", 100, "v2\0"s, 2},
    {"mixed ends CR LF", &kMixedEnds, Call::kValue, "A", "k1", "", 100, "v1\0"s, 2},
    {"mixed ends header", &kMixedEnds, Call::kValue, "B", "k3", "", 100, "v3\0"s, 2},
};

class IniReadTest : public AcctstoreTest {};

TEST_F(IniReadTest, TableOfFiles) {
    const std::string path = home_ / "table.ini";
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.label);
        WriteFile(path, *c.file);
        std::vector<char> buffer(c.size + 8, 'Z');
        unsigned result = 0;
        switch (c.call) {
            case Call::kValue:
                result = IniGetProfileString(path.c_str(), c.section, c.key, c.defaultValue,
                                             buffer.data(), c.size);
                break;
            case Call::kSection:
                result = IniGetProfileSection(path.c_str(), c.section, buffer.data(), c.size);
                break;
            case Call::kSectionNames:
                result = IniGetSectionNames(path.c_str(), buffer.data(), c.size);
                break;
        }
        EXPECT_EQ(result, c.result);
        ASSERT_LE(c.expected.size(), c.size);
        EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected);
        // Nothing written past the caller's size.
        EXPECT_EQ(buffer[c.size], 'Z');
    }
}

TEST_F(IniReadTest, ZeroSizeWritesNothing) {
    const std::string path = home_ / "zero.ini";
    WriteFile(path, "[S]\nK=V\n");
    char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
    EXPECT_EQ(IniGetProfileString(path.c_str(), "S", "K", "d", buffer, 0), 0u);
    EXPECT_EQ(IniGetProfileString(path.c_str(), "S", nullptr, "d", buffer, 0), 0u);
    EXPECT_EQ(IniGetProfileSection(path.c_str(), "S", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'Z');
}

TEST_F(IniReadTest, MissingFileReadsAsEmpty) {
    char buffer[32];
    EXPECT_EQ(IniGetProfileString((home_ / "absent.ini").c_str(), "S", "K", "dflt", buffer,
                                  sizeof buffer),
              4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(IniGetSectionNames((home_ / "absent.ini").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
}

// An edit on disk is seen by the next read: rewritten in place with the same size (so only
// the times can tell), with another size, and replaced by a new file through rename.
TEST_F(IniReadTest, EditsAreSeenByTheNextRead) {
    const std::string path = home_ / "SMSGW.INI";
    char buffer[32];
    const auto read = [&] {
        SMSIniGetProfileString("SMSGW", "Value", "", buffer, sizeof buffer);
        return std::string(buffer);
    };
    // Same-size rewrites back to back land within one tick of the file clock more often than
    // not, which is exactly where size and times alone cannot see the change.
    for (int round = 0; round < 20; ++round) {
        const std::string value = round % 2 == 0 ? "one" : "two";
        WriteFile(path, "[SMSGW]\nValue=" + value + "\n");
        ASSERT_EQ(read(), value) << "round " << round;
        ASSERT_EQ(read(), value) << "round " << round;
    }
    WriteFile(path, "[SMSGW]\nValue=three\n");
    EXPECT_EQ(read(), "three");
    WriteFile(home_ / "replacement", "[SMSGW]\nValue=four\n");
    ASSERT_EQ(std::rename((home_ / "replacement").c_str(), path.c_str()), 0);
    EXPECT_EQ(read(), "four");
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(read(), "");
}

// The three named files: SMSGW.INI and MMSC.INI in the program-data directory until a name is
// set, SMSGWSHARED.INI always there.
TEST_F(IniReadTest, NamedFilesAndTheirDefaults) {
    WriteFile(home_ / "SMSGW.INI", "[S]\nK=sms\n");
    WriteFile(home_ / "MMSC.INI", "[S]\nK=mmsc\n");
    WriteFile(home_ / "SMSGWSHARED.INI", "[S]\nK=shared\n");
    WriteFile(home_ / "elsewhere.ini", "[S]\nK=elsewhere\n");
    char buffer[32];
    SMSIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "sms");
    MMSCIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "mmsc");
    SharedVolumeIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "shared");

    SMSIniSetFilename((home_ / "elsewhere.ini").c_str());
    MMSCIniSetFilename((home_ / "elsewhere.ini").c_str());
    SMSIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "elsewhere");
    MMSCIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "elsewhere");
    EXPECT_EQ(SMSIniGetSectionNames(buffer, sizeof buffer), 2u);
    EXPECT_EQ(SMSIniGetProfileSection("s", buffer, sizeof buffer), 12u);
    EXPECT_EQ(std::string(buffer, 13), "K=elsewhere\0\0"s);

    SMSIniSetFilename(nullptr);
    MMSCIniSetFilename(nullptr);
    SMSIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "sms");
    MMSCIniGetProfileString("S", "K", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "mmsc");
}

}  // namespace
}  // namespace msgrelay::testing
