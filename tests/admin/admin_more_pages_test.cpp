// The accounts, log files and inbox pages drawn from fixed facts: every value from outside is
// text wherever the page puts it, each page says so when it has nothing to list, and the log
// page takes only a plain activity- or debug-log name of a regular file of its own directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "admin/accounts_page.h"
#include "admin/inbox_page.h"
#include "admin/logs_page.h"

namespace msgrelay::admin {
namespace {

// Contains each character HTML escaping must change: angle brackets, both quotes and the
// ampersand. kEscaped is the expected result, with the single quote written as a numeric
// reference.
constexpr char kHostile[] = "<script>alert(1)</script>\"'&";
constexpr char kEscaped[] = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;";

TEST(AccountsPageTest, RowsShowFlagsQuotaAndCreditsWithNamesAsText) {
    AccountsPageFacts facts;
    AccountRow hostile;
    hostile.name = "nina";
    hostile.fullName = std::string("full") + kHostile;
    // Flags left unset are false and numbers are zero, which the otto row relies on.
    hostile.web = true;
    hostile.receives = true;
    hostile.quotaUsedToday = 7;
    hostile.quotaPerDay = 50;
    // A balance of 12500 is shown as 12.5, divided by 1000.
    hostile.balance = 12500;
    AccountRow plain;
    plain.name = "otto";
    plain.smpp = true;
    plain.administrator = true;
    facts.accounts = {hostile, plain};
    const std::string html = RenderAccountsPage(facts);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("full" + std::string(kEscaped)), std::string::npos) << html;
    // Web, SMPP, receives, administrator; sent today, daily limit, credits.
    EXPECT_NE(html.find("<td>nina</td><td>full" + std::string(kEscaped) +
                        "</td><td>yes</td><td>no</td><td>yes</td><td>no</td><td class=\"n\">7</td>"
                        "<td class=\"n\">50</td><td class=\"n\">12.5</td></tr>"),
              std::string::npos)
        << html;
    // otto has no limit or balance set, so it shows 0 sent today, "none" for the limit and "not
    // checked" for credits.
    EXPECT_NE(html.find("<td>otto</td><td></td><td>no</td><td>yes</td><td>no</td><td>yes</td>"
                        "<td class=\"n\">0</td><td>none</td><td>not checked</td></tr>"),
              std::string::npos)
        << html;
    // The heading counts the rows.
    EXPECT_NE(html.find("Accounts (2)"), std::string::npos);
}

TEST(AccountsPageTest, EmptyAndUnreadableStoresSaySo) {
    AccountsPageFacts facts;
    EXPECT_NE(RenderAccountsPage(facts).find("There are no accounts."), std::string::npos);
    EXPECT_EQ(RenderAccountsPage(facts).find("cannot be read"), std::string::npos);
    // Default facts stand for a readable, empty store; clearing storeReadable swaps in the
    // unreadable notice.
    facts.storeReadable = false;
    EXPECT_NE(RenderAccountsPage(facts).find("The account store cannot be read."),
              std::string::npos);
}

TEST(LogsPageTest, OnlyPlainActivityLogNamesAreTaken) {
    // Accepted names use the SMSOUT-, SMSIN-, SMSWEB- or SMS- prefix with the .LOG extension, in
    // either case.
    for (const char* good :
         {"SMSOUT-20261214.LOG", "smsin-20261214.log", "SMSWEB-20261201.LOG", "SMS-20261214.LOG"}) {
        EXPECT_TRUE(IsActivityLogName(good)) << good;
    }
    // Refused: empty names, other files, any slash or backslash, parent steps, a leading dot, a
    // trailing slash, a newline inside, another extension, text before the prefix, and a debug
    // log's name.
    for (const char* bad :
         {"", "SMSGW.INI", "../SMSGW.INI", "SMSOUT-../SMSGW.INI", "SMSOUT-x/../../SMSGW.INI",
          "SMSOUT-20261214.LOG/", "SMSOUT-a\\b", ".SMSOUT-20261214.LOG", "SMSDEBUG.LOG",
          "SMS-20261214.TXT", "SMSOUT-2026\n1214.LOG", "/etc/passwd", "X-SMSOUT-20261214.LOG"}) {
        EXPECT_FALSE(IsActivityLogName(bad)) << bad;
    }
    // Debug names end in DEBUG with .LOG or .BAK, in either case. Those below are refused for a
    // path separator, a leading or doubled dot, a control character, an extra suffix, or an
    // activity log's name.
    for (const char* good : {"SMSDEBUG.LOG", "SMPPDEBUG.BAK", "cimddebug.log"}) {
        EXPECT_TRUE(IsDebugLogName(good)) << good;
    }
    for (const char* bad :
         {"", "DEBUG.TXT", "../SMSDEBUG.LOG", "x/SMSDEBUG.LOG", ".SMSDEBUG.LOG", "SMS\\DEBUG.LOG",
          "SMS..DEBUG.LOG", "SMSOUT-20261214.LOG", "SMSDEBUG.LOG.1",
          "SMS\x01"
          "DEBUG.LOG"}) {
        EXPECT_FALSE(IsDebugLogName(bad)) << bad;
    }
}

TEST(LogsPageTest, ListedNewestFirstWithLinksAndNamesAsText) {
    std::vector<LogFileEntry> logs = {{"SMSIN-20261212.LOG", 10},
                                      {"SMSOUT-20261214.LOG", 300},
                                      {"SMS-20261213.LOG", 5},
                                      {"SMSIN-20261214.LOG", 20}};
    // Ordered by the date in the name, newest first, whatever the prefix; the same-day pair comes
    // out with SMSOUT before SMSIN.
    SortNewestFirst(logs);
    std::vector<std::string> order;
    for (const LogFileEntry& log : logs) {
        order.push_back(log.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"SMSOUT-20261214.LOG", "SMSIN-20261214.LOG",
                                               "SMS-20261213.LOG", "SMSIN-20261212.LOG"}));
    // A listed name appears escaped as the link text and percent-encoded in the link's query.
    const std::string html = RenderLogList({{std::string("SMSOUT-") + kHostile, 42}});
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find(">SMSOUT-" + std::string(kEscaped) + "</a></td><td class=\"n\">42</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("href=\"/ADMIN/LOGFILES?file=SMSOUT-%3Cscript%3Ealert%281%29%3C%2Fscript%3E"
                        "%22%27%26\""),
              std::string::npos)
        << html;
    // With no logs of either kind, each list shows its own empty-state sentence.
    EXPECT_NE(RenderLogList({}).find("There are no activity logs."), std::string::npos);
    EXPECT_NE(RenderLogList({}).find("There are no debug logs"), std::string::npos);
    const std::string both = RenderLogList({}, {{"SMSDEBUG.LOG", 9}});
    EXPECT_NE(both.find("Debug logs (1)"), std::string::npos);
    EXPECT_NE(both.find("<a href=\"/ADMIN/LOGFILES?file=SMSDEBUG.LOG\">SMSDEBUG.LOG</a></td>"
                        "<td class=\"n\">9</td>"),
              std::string::npos)
        << both;
}

TEST(LogsPageTest, TheTailShowsEveryLineAsText) {
    const std::string html =
        RenderLogTail("SMSOUT-20261214.LOG", {"first", std::string("line") + kHostile});
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    // Lines are joined inside a pre block, each ending with CR LF, and the count sentence gives
    // the number of lines passed in.
    EXPECT_NE(html.find("first\r\nline" + std::string(kEscaped) + "\r\n</pre>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("The last 2 lines."), std::string::npos);
    EXPECT_NE(RenderLogTail("SMSOUT-20261214.LOG", {}).find("The log is empty."),
              std::string::npos);
}

TEST(LogsPageTest, OnlyARegularFileOfTheLogDirectoryIsOpened) {
    // mkdtemp replaces the XXXXXX in place, so base then holds the created directory's path.
    char base[] = "/tmp/msgrelay-logs-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::filesystem::path root(base);
    std::filesystem::create_directory(root / "LOG");
    const std::string directory = (root / "LOG").string() + "/";
    std::ofstream(root / "SMSOUT-20261214.LOG") << "outside\n";
    std::ofstream(root / "LOG" / "SMSOUT-20261213.LOG") << "inside\n";
    // Set-up: one real log inside LOG, two links from LOG to a file outside it, and a directory
    // that carries a log name.
    std::filesystem::create_symlink(root / "SMSOUT-20261214.LOG",
                                    root / "LOG" / "SMSOUT-20261214.LOG");
    std::filesystem::create_symlink(root / "SMSOUT-20261214.LOG",
                                    root / "LOG" / "SMSIN-20261214.LOG");
    std::filesystem::create_directory(root / "LOG" / "SMSWEB-20261214.LOG");

    // Only the regular file inside resolves. A link, a directory, a parent step and a missing file
    // each give "".
    EXPECT_EQ(ActivityLogPath(directory, "SMSOUT-20261213.LOG"), directory + "SMSOUT-20261213.LOG");
    for (const char* refused : {"SMSOUT-20261214.LOG", "SMSIN-20261214.LOG", "SMSWEB-20261214.LOG",
                                "../SMSOUT-20261214.LOG", "SMSOUT-20261212.LOG"}) {
        EXPECT_EQ(ActivityLogPath(directory, refused), "") << refused;
    }
    // Listing applies the same test: one entry, whose size of 7 is the length of "inside\n".
    const std::vector<LogFileEntry> listed = ListActivityLogs(directory);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "SMSOUT-20261213.LOG");
    EXPECT_EQ(listed[0].size, 7u);

    // The debug logs the same way: a link among them is neither listed nor opened, and an
    // activity log's name is not a debug log's.
    std::ofstream(root / "LOG" / "SMSDEBUG.LOG") << "debug\n";
    // The link is named like a debug log but leads outside, so it is neither opened nor listed.
    std::filesystem::create_symlink(root / "SMSOUT-20261214.LOG", root / "LOG" / "SMPPDEBUG.LOG");
    EXPECT_EQ(DebugLogPath(directory, "SMSDEBUG.LOG"), directory + "SMSDEBUG.LOG");
    EXPECT_EQ(DebugLogPath(directory, "SMPPDEBUG.LOG"), "");
    EXPECT_EQ(DebugLogPath(directory, "SMSOUT-20261213.LOG"), "");
    const std::vector<LogFileEntry> debug = ListDebugLogs(directory);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].name, "SMSDEBUG.LOG");
    // An ASSERT failure above returns first, so the tree is only removed when every assertion
    // passed.
    std::filesystem::remove_all(root);
}

TEST(InboxPageTest, TheFileGivesSenderRecipientAndText) {
    // Keys are read line by line. PhoneNumber gives the recipient. In Data, the escapes \r\n
    // become a real CR LF, and an '=' inside the value stays part of the text.
    const InboxMessage message = ParseInboundFileText(
        "[SMS-IN]\r\nModemName=r1\r\nSender=+447700900123\r\nPhoneNumber=447700900999\r\n"
        "Data=two\\r\\nlines = x\r\nBinary=0\r\n");
    EXPECT_EQ(message.sender, "+447700900123");
    EXPECT_EQ(message.recipient, "447700900999");
    EXPECT_EQ(message.text, "two\r\nlines = x");
    // Text without keys gives empty fields rather than an error.
    EXPECT_EQ(ParseInboundFileText("garbage\nno keys").sender, "");
}

TEST(InboxPageTest, WaitingFilesAreShownAsTextAndEmptyStatesSaySo) {
    InboxPageFacts facts;
    facts.waiting = {{"00001.IN", std::string("s") + kHostile, std::string("r") + kHostile,
                      std::string("t") + kHostile}};
    // waitingTotal is larger than the single listed file, so the page states the total and how
    // many are listed.
    facts.waitingTotal = 250;
    facts.archivedToday = 3;
    const std::string html = RenderInboxPage(facts);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>00001.IN</td><td>s" + std::string(kEscaped) + "</td><td>r" + kEscaped +
                        "</td><td>t" + kEscaped + "</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Waiting inbound files (250)"), std::string::npos);
    EXPECT_NE(html.find("The first 1 are listed."), std::string::npos);
    EXPECT_NE(html.find("Inbound messages archived today: 3"), std::string::npos);
    // Empty facts still show the archived count, as 0.
    const std::string empty = RenderInboxPage({});
    EXPECT_NE(empty.find("No inbound files are waiting."), std::string::npos);
    EXPECT_NE(empty.find("Inbound messages archived today: 0"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::admin
