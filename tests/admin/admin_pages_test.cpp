// The administration's pages drawn from fixed facts: every value that came from outside is
// text, never markup, wherever the page puts it; the queue page's forms carry the token and only
// the queue file's plain name; the activity tail reads the last whole lines; the anti-forgery
// token belongs to one login and is compared whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "admin/form_token.h"
#include "admin/page_html.h"
#include "admin/queue_actions.h"
#include "admin/queue_page.h"
#include "admin/status_page.h"

namespace msgrelay::admin {
namespace {

constexpr char kHostile[] = "<script>alert(1)</script>\"'&";
constexpr char kEscaped[] = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;";

// Puts the hostile text after a distinct prefix in each outside value the status page shows, so
// the test can find each one escaped.
StatusPageFacts HostileFacts() {
    StatusPageFacts facts;
    RouteFacts route;
    route.number = 1;
    route.id = std::string("id") + kHostile;
    route.routeName = std::string("name") + kHostile;
    route.error = std::string("error") + kHostile;
    route.queued = 4;
    route.errorQueued = 2;
    // sent and failed hold three counts each, and the row lists them after queued and
    // error-queued.
    route.sent = {3, 10, 40};
    route.failed = {1, 5, 9};
    facts.status.routes = {route};
    facts.status.smppClients = std::vector<SmppClientFacts>{
        {std::string("acct") + kHostile, "T", std::string("addr") + kHostile}};
    BulkJobState job;
    job.name = std::string("job") + kHostile;
    job.recipientsLeft = 12;
    facts.bulkJobs = {job};
    // Date and time are shown joined, with the time "1015" written as 10:15, and the count becomes
    // the delay-queue total.
    facts.delayed = {{"20261214", "1015", 3}};
    facts.activity = {{std::string("SMSOUT") + kHostile, {std::string("line") + kHostile}}};
    return facts;
}

TEST(StatusPageTest, EveryOutsideValueIsTextWhereverItIsShown) {
    const std::string html = RenderStatusPage(HostileFacts());
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    for (const char* prefix : {"id", "name", "error", "acct", "addr", "job", "SMSOUT", "line"}) {
        EXPECT_NE(html.find(prefix + std::string(kEscaped)), std::string::npos) << prefix;
    }
    // The figures of the route's row, in the order of the headings.
    EXPECT_NE(html.find("<td class=\"n\">4</td><td class=\"n\">2</td><td class=\"n\">3</td>"
                        "<td class=\"n\">10</td><td class=\"n\">40</td><td class=\"n\">1</td>"
                        "<td class=\"n\">5</td><td class=\"n\">9</td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<td>2026-12-14 10:15</td><td class=\"n\">3</td>"), std::string::npos);
    EXPECT_NE(html.find("Delay queue: 3 messages"), std::string::npos);
    EXPECT_NE(html.find("recipients left 12"), std::string::npos);
}

TEST(QueuePageTest, FormsCarryTheTokenAndThePlainNameEscaped) {
    QueuePageFacts facts;
    // A queue entry carries a route directory before its last slash. The page shows only the plain
    // name, and shows the directory in its own column as Q/ plus the directory.
    facts.errorFiles = {"RT_-_r_-_/A\"<b>.ERR"};
    facts.queued = {"M1.req", "RT_-_r_-_/M 2&.req"};
    facts.queuedTotal = 300;
    // The third argument is a notice, and it is escaped too.
    const std::string html = RenderQueuePage(facts, "tok", "done <now>");
    EXPECT_NE(html.find("<p class=\"notice\">done &lt;now&gt;</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>A&quot;&lt;b&gt;.ERR</td><td>Q/RT_-_r_-_/</td><td><form "
                        "method=\"post\" action=\"/ADMIN/Q\"><input type=\"hidden\" "
                        "name=\"Action\" value=\"Requeue\"><input type=\"hidden\" name=\"File\" "
                        "value=\"A&quot;&lt;b&gt;.ERR\"><input type=\"hidden\" name=\"FormSecret\" "
                        "value=\"tok\">"),
              std::string::npos)
        << html;
    // Deleting starts with a link to the confirmation, never a change by itself.
    EXPECT_NE(html.find("href=\"/ADMIN/Q?Confirm=Delete&amp;File=M%202%26.req\""),
              std::string::npos)
        << html;
    // Two entries are listed out of a total of 300.
    EXPECT_NE(html.find("The first 2 are listed."), std::string::npos);
    // The confirmation page carries the Delete form together with the token.
    const std::string confirm = RenderDeleteConfirmation("M<1>.req", "tok");
    EXPECT_NE(confirm.find("Delete message M&lt;1&gt;.req?"), std::string::npos);
    EXPECT_NE(confirm.find("value=\"Delete\""), std::string::npos);
    EXPECT_NE(confirm.find("name=\"FormSecret\" value=\"tok\""), std::string::npos);
}

TEST(QueueActionsTest, OnlyPlainNamesMayNameAQueueFile) {
    // Spaces are allowed. The bad names fail for being empty, dots only, a path separator, a
    // leading or doubled dot, or a newline.
    for (const char* good : {"M0000001.req", "B0000002.ERR", "x y.req"}) {
        EXPECT_TRUE(IsPlainQueueFileName(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "../SMSGW.INI", "a/b.req", "a\\b.req", ".hidden.req",
                            "a..b.req", "a\nb.req"}) {
        EXPECT_FALSE(IsPlainQueueFileName(bad)) << bad;
    }
}

TEST(FormTokenTest, OneRandomTokenPerLoginComparedWhole) {
    const std::string admin = FormToken("admin");
    // The token has 64 characters.
    EXPECT_EQ(admin.size(), 64u);
    EXPECT_EQ(FormToken("ADMIN"), admin);  // logins compare without regard to case
    EXPECT_NE(FormToken("clerk"), admin);
    EXPECT_TRUE(FormTokenMatches("Admin", admin));
    // Rejected: empty, one character short, one extra, another login's token, and 64 zeros. Only
    // the whole token for the same login matches.
    for (const std::string& wrong : {std::string(), admin.substr(0, 63), admin + "0",
                                     FormToken("clerk"), std::string(64, '0')}) {
        EXPECT_FALSE(FormTokenMatches("admin", wrong)) << wrong;
    }
}

TEST(StatusPageTest, TheActivityTailHoldsTheLastWholeLines) {
    // mkstemp creates the file and its descriptor is closed at once, because the test writes
    // through ofstream on the path.
    char path[] = "/tmp/msgrelay-tail-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        // The content mixes CR LF and LF endings and leaves the last line unterminated. Both
        // endings split lines, and the unterminated last line still counts.
        out << "first line\r\nsecond\r\nthird\nfourth";
    }
    // The arguments are a line count and a byte limit. With a limit of 16, of the 32-byte file
    // only the part from "nd" inside "second" onward is read, so that broken line is dropped and
    // "third", "fourth" remain.
    EXPECT_EQ(LastLines(path, 2, 1000), (std::vector<std::string>{"third", "fourth"}));
    EXPECT_EQ(LastLines(path, 10, 1000),
              (std::vector<std::string>{"first line", "second", "third", "fourth"}));
    // Cut inside "second": the broken line is left out.
    EXPECT_EQ(LastLines(path, 10, 16), (std::vector<std::string>{"third", "fourth"}));
    unlink(path);
    // Once the file is removed, the result is an empty list.
    EXPECT_TRUE(LastLines(path, 10, 1000).empty());
}

}  // namespace
}  // namespace msgrelay::admin
