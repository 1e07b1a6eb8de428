// The event log page: lines of EVENTS.LOG split into time, level word and text, every text
// escaped, an empty log said so, the newest alerts first across the rotated file, and clearing
// empties both files without following a link.
#include "admin/events_page.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace msgrelay::admin {
namespace {

// A line splits only when it starts with a well-formed date and time followed by a level word such
// as Information, ERROR or Warning. The level keeps its case. Anything else, including "Notice" or
// a bad digit in the date, puts the whole line in text and leaves time and level empty.
TEST(EventsPageTest, LinesSplitIntoTimeLevelAndText) {
    struct Case {
        const char* line;
        const char* time;
        const char* level;
        const char* text;
    } cases[] = {
        {"2026-12-14 04:31:07 Information msgrelay service started.", "2026-12-14 04:31:07",
         "Information", "msgrelay service started."},
        {"2026-12-14 04:31:07 ERROR Route X failed", "2026-12-14 04:31:07", "ERROR",
         "Route X failed"},
        {"2026-12-14 04:31:07 Warning", "2026-12-14 04:31:07", "Warning", ""},
        // Not in the log's form: the whole line is the text.
        {"2026-12-14 04:31:07 Notice something", "", "", "2026-12-14 04:31:07 Notice something"},
        {"garbage <b>", "", "", "garbage <b>"},
        {"2026-1X-14 04:31:07 ERROR x", "", "", "2026-1X-14 04:31:07 ERROR x"},
    };
    // A level word with nothing after it still splits, with an empty text, as the Warning case
    // shows.
    for (const Case& c : cases) {
        const EventEntry entry = ParseEventLine(c.line);
        EXPECT_EQ(entry.time, c.time) << c.line;
        EXPECT_EQ(entry.level, c.level) << c.line;
        EXPECT_EQ(entry.text, c.text) << c.line;
    }
}

TEST(EventsPageTest, TextsAreEscapedAndAnEmptyLogSaysSo) {
    // Both an entry in the log's form and one that is not are rendered. Their texts carry tags, an
    // ampersand and quotes that must come out escaped.
    const std::string html = RenderEventsPage(
        {ParseEventLine("2026-12-14 04:31:07 ERROR Listener <script>alert(1)</script> & \"x\""),
         ParseEventLine("<img src=x onerror=alert(2)>")});
    EXPECT_NE(html.find("<td>ERROR</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("Listener &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos) << html;
    // No raw tag from either text survives anywhere in the page.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    // The heading counts the entries passed in, here 2.
    EXPECT_NE(html.find("Recent events (2)"), std::string::npos);

    // The clear form is a POST carrying the token.
    const std::string withForm = RenderEventsPage({ParseEventLine("x")}, "tok<", "done & gone");
    // The second argument is the form's token and the third a notice. Both are escaped: "tok<"
    // reaches the hidden FormSecret field as tok&lt;.
    EXPECT_NE(withForm.find("<p class=\"notice\">done &amp; gone</p>"), std::string::npos);
    EXPECT_NE(withForm.find("<form method=\"post\" action=\"/ADMIN/EVENTLOG\"><input "
                            "type=\"hidden\" name=\"Action\" value=\"Clear\"><input "
                            "type=\"hidden\" name=\"FormSecret\" value=\"tok&lt;\">"),
              std::string::npos)
        << withForm;

    // With no entries the page states that nothing was recorded and has no table element.
    const std::string empty = RenderEventsPage({});
    EXPECT_NE(empty.find("No events have been recorded."), std::string::npos) << empty;
    EXPECT_EQ(empty.find("<table"), std::string::npos);
}

// Each file holds 150 lines, oldest first. The result reverses EVENTS.LOG and then EVENTS.BAK.
// Indexes 0..149 are new 149..0 and 150 onward are old 149 downward. A last entry of "old 100"
// means 50 old lines, so kEventsShown works out to 200 here.
TEST(EventsPageTest, NewestFirstAcrossTheRotatedFileUpToTheLimit) {
    testing::TempDir dir;
    std::string older;
    std::string current;
    for (int i = 0; i < 150; ++i) {
        older += "2026-12-13 10:00:00 Information old " + std::to_string(i) + "\n";
        current += "2026-12-14 10:00:00 Warning new " + std::to_string(i) + "\n";
    }
    testing::WriteFile(dir / "EVENTS.BAK", older);
    testing::WriteFile(dir / "EVENTS.LOG", current);
    const std::vector<EventEntry> events = ReadRecentEvents(dir.Path());
    ASSERT_EQ(events.size(), kEventsShown);
    EXPECT_EQ(events.front().text, "new 149");
    EXPECT_EQ(events[149].text, "new 0");
    EXPECT_EQ(events[150].text, "old 149");
    EXPECT_EQ(events.back().text, "old 100");

    testing::TempDir none;
    // A directory with neither file gives an empty list, not an error.
    EXPECT_TRUE(ReadRecentEvents(none.Path()).empty());
}

TEST(EventsPageTest, ClearingEmptiesBothFilesButNoFileALinkPointsTo) {
    testing::TempDir dir;
    testing::WriteFile(dir / "EVENTS.LOG", "2026-12-14 10:00:00 ERROR a\n");
    testing::WriteFile(dir / "EVENTS.BAK", "2026-12-13 10:00:00 ERROR b\n");
    // Lines from both the current and the rotated file are counted, so there are 2.
    ASSERT_EQ(ReadRecentEvents(dir.Path()).size(), 2u);
    EXPECT_TRUE(ClearEventLog(dir.Path()));
    EXPECT_TRUE(ReadRecentEvents(dir.Path()).empty());
    // EVENTS.LOG is emptied to size 0 and still exists.
    EXPECT_EQ(std::filesystem::file_size(dir / "EVENTS.LOG"), 0u);
    // Cleared twice, or never written: nothing to clear is not a failure.
    EXPECT_TRUE(ClearEventLog(dir.Path()));
    testing::TempDir none;
    // A second clear or a directory never written to still reports success.
    EXPECT_TRUE(ClearEventLog(none.Path()));

    // EVENTS.LOG as a link to another file: that file keeps its content.
    testing::TempDir linked;
    testing::WriteFile(linked / "victim", "keep me\n");
    // EVENTS.LOG is made a symbolic link to another file. Clearing must refuse it and return
    // false, and the target keeps its 8 bytes ("keep me\n").
    std::filesystem::create_symlink(linked / "victim", linked / "EVENTS.LOG");
    EXPECT_FALSE(ClearEventLog(linked.Path()));
    EXPECT_EQ(std::filesystem::file_size(linked / "victim"), 8u);
}

}  // namespace
}  // namespace msgrelay::admin
