// The administration's template rules past the line rules: placeholders filled once from the
// page's values (escaped when set, never searched again), blocks repeated once per row with the
// row's values before the page's, and the status page's values under the names its template
// uses.
#include <gtest/gtest.h>

#include "admin/status_page.h"
#include "admin/template_lines.h"

namespace msgrelay::admin {
namespace {

constexpr char kHostile[] = "<script>alert(1)</script>\"'&";
constexpr char kEscaped[] = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;";

TEST(TemplateValuesTest, PlaceholdersAndBlocks) {
    TemplateValues values;
    values.Text("NAME", "page").Text("COLOR", "red").Markup("HTML", "<b>bold</b>");
    values.AddRow("Rows").Text("NAME", "first");
    values.AddRow("Rows").Text("NAME", "second").Text("EXTRA", "x");
    struct Case {
        const char* text;
        const char* filled;
    } cases[] = {
        {"a @@NAME@@ b @@COLOR@@@@NAME@@", "a page b redpage"},
        {"@@HTML@@", "<b>bold</b>"},
        // Not a value of the page, or not a placeholder: left as it stands.
        {"@@UNKNOWN@@ @@ @@NAME @@-@@ 100@@%", "@@UNKNOWN@@ @@ @@NAME @@-@@ 100@@%"},
        {"@@@NAME@@@", "@page@"},
        // A block once per row, the row's values first, the page's behind them.
        {"[<!@@StartRows@@>(@@NAME@@ @@COLOR@@ @@EXTRA@@)<!@@EndRows@@>]",
         "[(first red @@EXTRA@@)(second red x)]"},
        {"<!@@StartRows@@>\r\n@@NAME@@\r\n<!@@EndRows@@>\r\n", "\r\nfirst\r\n\r\nsecond\r\n\r\n"},
        // A block the page gave no rows is left out.
        {"a<!@@StartOther@@>@@NAME@@<!@@EndOther@@>b", "ab"},
        // A start without its end is text, and so is an end alone.
        {"<!@@StartRows@@>@@NAME@@ <!@@EndOther@@>", "<!@@StartRows@@>page <!@@EndOther@@>"},
        // The row's placeholders are its own inside the block only.
        {"<!@@StartRows@@>@@EXTRA@@<!@@EndRows@@>|@@EXTRA@@", "@@EXTRA@@x|@@EXTRA@@"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillTemplate(c.text, values), c.filled) << c.text;
    }
}

TEST(TemplateValuesTest, AValueIsTextAndNeverTakenForAPlaceholder) {
    TemplateValues values;
    values.Text("A", std::string("@@B@@") + kHostile).Text("B", "no");
    values.AddRow("R").Text("A", "<!@@EndR@@>@@B@@");
    EXPECT_EQ(FillTemplate("@@A@@", values), "@@B@@" + std::string(kEscaped));
    EXPECT_EQ(FillTemplate("<!@@StartR@@>@@A@@<!@@EndR@@>", values), "&lt;!@@EndR@@&gt;@@B@@");
    // The line rules come first: a value never gets the page's own path either.
    values.Text("URL", "@@PostURL@@");
    EXPECT_EQ(RenderTemplate("@@PostURL@@ @@URL@@\n", "/ADMIN/X", values),
              "/ADMIN/X @@PostURL@@\r\n");
}

StatusPageFacts TwoRoutes() {
    StatusPageFacts facts;
    RouteFacts up;
    up.id = "SMPP - a:1";
    up.sent = {3, 10, 40};
    up.failed = {1, 2, 3};
    up.received = {4, 5, 6};
    up.retried = {7, 8, 9};
    RouteFacts down;
    down.id = std::string("id") + kHostile;
    down.routeName = std::string("name") + kHostile;
    down.error = std::string("error") + kHostile;
    facts.status.routes = {up, down};
    facts.status.counters.smsSubmitted = {11, 12, 13};
    facts.status.counters.smsRetried = {0, 1, 2};
    facts.status.counters.mmsInVasp = {5, 6, 7};
    return facts;
}

TEST(StatusPageValuesTest, TheTemplatesNamesFilledAndEscaped) {
    StatusPageFacts facts = TwoRoutes();
    const std::string text =
        "<p style=\"color:@@SMSCSTATUSCOLOR@@\">@@SMSCSTATUS@@</p>@@MMSCSTATUS@@/"
        "@@MMSCSTATUSCOLOR@@ q=@@SMSQCOUNT@@ m=@@MMSQCOUNT@@ "
        "@@SMSSUBMITTED1@@ @@SMSSUBMITTED7@@ @@SMSSUBMITTED30@@ @@SMSRETRIED30@@ "
        "@@MMSINVASP7@@ @@SMSSENT1@@\n"
        "<!@@StartSMSCSentList@@>[@@SMSCNAME@@|@@SMSCROUTENAME@@|@@SMSCCOUNT1@@]"
        "<!@@EndSMSCSentList@@>\n"
        "<!@@StartSMSCRetriedList@@>@@SMSCCOUNT30@@,<!@@EndSMSCRetriedList@@>"
        "<!@@StartSMSCReceivedList@@>@@SMSCCOUNT7@@,<!@@EndSMSCReceivedList@@>"
        "<!@@StartSMSCFailedList@@>@@SMSCCOUNT1@@,<!@@EndSMSCFailedList@@>\n";
    std::string html = RenderTemplate(text, "/ADMIN/STATUS", StatusPageValues(facts));
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    const std::string expected = "<p style=\"color:red\">id" + std::string(kEscaped) + " : error" +
                                 kEscaped +
                                 "</p>All Connections OK/green q=Empty m=Empty 11 12 13 2 6 0\r\n"
                                 "[SMPP - a:1|SMPP - a:1|3][id" +
                                 kEscaped + "|name" + kEscaped +
                                 "|0]\r\n"
                                 "9,0,5,0,1,0,\r\n";
    EXPECT_EQ(html, expected);

    // Two routes in error: one line each; none: all OK and green.
    facts.status.routes[0].error = "timeout";
    facts.status.queueFiles = 5;
    html = RenderTemplate("@@SMSCSTATUS@@ @@SMSQCOUNT@@", "/", StatusPageValues(facts));
    EXPECT_EQ(html, "SMPP - a:1 : timeout<br>\r\nid" + std::string(kEscaped) + " : error" +
                        kEscaped + " 5\r\n");
    facts.status.routes[0].error.clear();
    facts.status.routes[1].error.clear();
    EXPECT_EQ(RenderTemplate("@@SMSCSTATUS@@ @@SMSCSTATUSCOLOR@@", "/", StatusPageValues(facts)),
              "All Connections OK green\r\n");
    // The page's own tables stay at "@@CONTENT@@".
    EXPECT_EQ(RenderTemplate("@@CONTENT@@", "/", StatusPageValues(facts)),
              RenderStatusPage(facts) + "\r\n");
}

}  // namespace
}  // namespace msgrelay::admin
