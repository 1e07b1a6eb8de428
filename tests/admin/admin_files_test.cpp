// The administration's files: names confined to the directory (no "..", no hidden names, no
// symbolic link out of it), looked up without regard to case; content types; heavy-block
// markers.
#include "admin/admin_files.h"
#include "admin/admin_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace msgrelay::admin {
namespace {

TEST(AdminFilesTest, NamesStayInsideTheDirectory) {
    testing::TempDir root;
    const std::string dir = root / "WEBADMIN/";
    std::filesystem::create_directories(dir + "images");
    testing::WriteFile(dir + "Logo.GIF", "gif");
    testing::WriteFile(dir + "images/a.png", "png");
    testing::WriteFile(dir + ".hidden", "secret");
    testing::WriteFile(root / "outside.txt", "secret");
    // Three links: one to a file outside the directory, one to the directory's parent, and one to
    // a file inside. Only the last may be resolved.
    ASSERT_EQ(symlink((root / "outside.txt").c_str(), (dir + "out.txt").c_str()), 0);
    ASSERT_EQ(symlink(root.Path().c_str(), (dir + "up").c_str()), 0);
    ASSERT_EQ(symlink((dir + "Logo.GIF").c_str(), (dir + "in.gif").c_str()), 0);

    // Every path component is matched without regard to case, and the result is the canonical path
    // of the real file, so "IMAGES/A.png" gives images/a.png.
    EXPECT_EQ(ResolveAdminFile(dir, "logo.gif"), std::filesystem::canonical(dir + "Logo.GIF"));
    EXPECT_EQ(ResolveAdminFile(dir, "IMAGES/A.png"),
              std::filesystem::canonical(dir + "images/a.png"));
    // A link that stays inside is followed.
    EXPECT_EQ(ResolveAdminFile(dir, "in.gif"), std::filesystem::canonical(dir + "Logo.GIF"));
    // Each of these gives an empty result: parent steps (even ones that lead back inside), links
    // that lead out, hidden names, directories with or without a slash, absolute paths, empty or
    // missing names, backslashes and a leading "./".
    for (const char* refused :
         {"../outside.txt", "images/../../outside.txt", "out.txt", "up/outside.txt", ".hidden",
          "images", "images/", "/etc/passwd", "", "missing.htm", "images\\a.png", "./Logo.GIF"}) {
        EXPECT_FALSE(ResolveAdminFile(dir, refused)) << refused;
    }
    // A directory that does not exist resolves nothing.
    EXPECT_FALSE(ResolveAdminFile(root / "none/", "Logo.GIF"));
}

TEST(AdminFilesTest, ContentTypesByExtension) {
    const struct {
        const char* name;
        const char* type;
    } kCases[] = {
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.wbmp", "image/vnd.wap.wbmp"},
        {"a.txt", "text/plain"},
        {"a.smil", "application/smil"},
        {"a.wml", "text/vnd.wap.wml"},
        {"a.mms", "application/vnd.wap.mms-message"},
        {"a.dm", "application/vnd.oma.drm.message"},
        {"x.htm", "text/html"},
        {"README", "application/octet-stream"},
        {"v1.0/README", "application/octet-stream"},
        {"a.unknown", "application/octet-stream"},
    };
    // The extension is matched without regard to case. No extension, a dot only in a directory
    // name, or an unknown extension gives application/octet-stream.
    for (const auto& c : kCases) {
        EXPECT_EQ(AdminContentType(c.name), c.type) << c.name;
    }
}

TEST(AdminFilesTest, HeavyBlockMarkersGoAndTheirContentStays) {
    // Every marker goes, even unpaired or repeated ones, and the text between markers stays in its
    // order.
    EXPECT_EQ(StripHeavyBlockMarkers("a<!@@StartBlockHeavy@@>b<!@@EndBlockHeavy@@>c"
                                     "<!@@StartBlockHeavy@@><!@@StartBlockHeavy@@>d"),
              "abcd");
}

TEST(AdminCommandsTest, CmdLineSplitsAtBlanksAndDoubleQuotesOnly) {
    // Splits at spaces and tabs. Double quotes group characters and are removed, even inside a
    // word, so e"f g"h gives "ef gh", and an empty pair gives an empty argument. Single quotes, $
    // and ; are ordinary characters.
    EXPECT_EQ(SplitCommandLine("a  b\t\"c d\" \"\" e\"f g\"h 'i j' $x;y"),
              (std::vector<std::string>{"a", "b", "c d", "", "ef gh", "'i", "j'", "$x;y"}));
    EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(AdminCommandsTest, OutputTypesAreSniffedFromTheFirst1024Bytes) {
    EXPECT_EQ(SniffContentType("<HTML xmlns=\"http://www.w3.org/1999/xhtml\">"),
              "application/xhtml+xml");
    EXPECT_EQ(SniffContentType("<!DOCTYPE html><html>"), "text/html");
    EXPECT_EQ(SniffContentType("<?xml version=\"1.0\"?><a/>"), "text/xml");
    EXPECT_EQ(SniffContentType("plain"), "text/plain");
    // Only the first 1024 bytes are examined, so a tag that starts at byte 1024 is not seen and
    // the output counts as plain text.
    EXPECT_EQ(SniffContentType(std::string(1024, ' ') + "<html>"), "text/plain");
}

}  // namespace
}  // namespace msgrelay::admin
