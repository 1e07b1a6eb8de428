// The activity page: a choice is taken only when it is one the server's lists offer, lines are
// given to a route or an account by their own fields (not by a name that merely begins the
// same), the logs merge newest first within the bound, and every value is escaped.
#include "admin/activity_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msgrelay::admin {
namespace {

using Kind = ActivityFilter::Kind;

// One route name is a prefix of another, and one holds markup, so prefix matching and escaping are
// both tested against the same lists.
const std::vector<std::string> kRoutes = {"SMPP - hub", "SMPP - hub2", "HTTP - <b>x</b>"};
const std::vector<std::string> kAccounts = {"alice", "bob"};

TEST(ActivityPageTest, ChoiceMustBeOneOfTheLists) {
    // A request is "route:" or "account:" plus a name. It is taken only with the lowercase prefix
    // and a name exactly equal to an entry of the matching list. A case difference, a shortened
    // name, a name from the other list, an empty name or a bare name all fall back to showing
    // everything, with unknown set.
    struct Case {
        const char* requested;
        Kind kind;
        const char* name;
        bool unknown;
    } cases[] = {
        {"", Kind::kAll, "", false},
        {"route:SMPP - hub", Kind::kRoute, "SMPP - hub", false},
        {"route:SMPP - hub2", Kind::kRoute, "SMPP - hub2", false},
        {"account:bob", Kind::kAccount, "bob", false},
        // Not offered: everything is shown and the page says so.
        {"route:smpp - hub", Kind::kAll, "", true},
        {"ROUTE:SMPP - hub", Kind::kAll, "", true},
        {"route:SMPP - hu", Kind::kAll, "", true},
        {"account:SMPP - hub", Kind::kAll, "", true},
        {"route:alice", Kind::kAll, "", true},
        {"account:../../etc/passwd", Kind::kAll, "", true},
        {"account:", Kind::kAll, "", true},
        {"bob", Kind::kAll, "", true},
    };
    for (const Case& c : cases) {
        // Seeds the out-flag with the opposite of the expected value, so the check below shows
        // ChooseActivityFilter sets it in every case.
        bool unknown = !c.unknown;
        const ActivityFilter filter =
            ChooseActivityFilter(c.requested, kRoutes, kAccounts, &unknown);
        EXPECT_EQ(filter.kind, c.kind) << c.requested;
        EXPECT_EQ(filter.name, c.name) << c.requested;
        EXPECT_EQ(unknown, c.unknown) << c.requested;
        // For an accepted choice Value() rebuilds the exact request: kind route with name "SMPP -
        // hub" gives "route:SMPP - hub".
        if (!c.unknown) {
            EXPECT_EQ(filter.Value(), c.requested);
        }
    }
}

TEST(ActivityPageTest, LinesBelongByTheirFields) {
    const ActivityFilter hub{Kind::kRoute, "SMPP - hub"};
    const ActivityFilter alice{Kind::kAccount, "alice"};
    struct Case {
        ActivityLog log;
        const char* line;
        bool toHub;
        bool toAlice;
    } cases[] = {
        {ActivityLog::kOutbound,
         "2026-12-14 06:00:01,A1,10.0.0.1,+4912,OK -- SMPP - hub,SubmitUser=alice;SMSCMsgId=7",
         true, true},
        // Another route whose name begins the same.
        {ActivityLog::kOutbound, "2026-12-14 06:00:01,A2,10.0.0.1,+4912,OK -- SMPP - hub2", false,
         false},
        {ActivityLog::kOutbound,
         "2026-12-14 06:00:01,A3,alice,+4912,Retry Pending - Throttled -- SMPP - hub", true, true},
        // A route event: the route stands where the recipient would.
        {ActivityLog::kOutbound, "2026-12-14 06:00:02,System,,SMPP - hub,Unable to connect", true,
         false},
        {ActivityLog::kOutbound, "2026-12-14 06:00:02,System,,SMPP - hub2,Unable to connect", false,
         false},
        // Only the result's route counts, not a text that mentions one.
        {ActivityLog::kOutbound,
         "2026-12-14 06:00:03,A4,10.0.0.1,+4912,OK -- HTTP - y,Text=\"see -- SMPP - hubx\"", false,
         false},
        {ActivityLog::kOutbound, "2026-12-14 06:00:03,A5,,+4912,OK -- LocalUser:alice", false,
         true},
        {ActivityLog::kOutbound, "2026-12-14 06:00:03,A6,,+4912,OK -- LocalUser:alicex", false,
         false},
        {ActivityLog::kOutbound, "not a log line", false, false},
        {ActivityLog::kInbound, "2026-12-14 06:00:04,+4917,SMPP - hub,Text=\"hi\"", true, false},
        {ActivityLog::kInbound, "2026-12-14 06:00:04,+4917,SMPP - hub2,Text=\"hi\"", false, false},
        {ActivityLog::kWeb, "2026-12-14 06:00:05,127.0.0.1,alice,A7,Text,Recip=+4912", false, true},
        {ActivityLog::kWeb, "2026-12-14 06:00:05,127.0.0.1,bob,A8,Text,Recip=alice", false, false},
        // The account's own log is all the account's.
        {ActivityLog::kAccount, "2026-12-14 06:00:06,alice,SMSSubmit,+4912,x,A9,Text", true, true},
    };
    // Names must match whole: "SMPP - hub2" and "alicex" never count for hub or alice. An outbound
    // line's account can come from its third field, a SubmitUser= entry or a LocalUser: target,
    // while Recip= in a web line does not. An account-log line counts for the route filter too.
    // The empty filter takes every line, even one that is not a log line.
    for (const Case& c : cases) {
        EXPECT_EQ(ActivityLineMatches(c.log, c.line, hub), c.toHub) << c.line;
        EXPECT_EQ(ActivityLineMatches(c.log, c.line, alice), c.toAlice) << c.line;
        EXPECT_TRUE(ActivityLineMatches(c.log, c.line, ActivityFilter{})) << c.line;
    }
}

TEST(ActivityPageTest, LogsMergeNewestFirstWithinTheBound) {
    // Each tail is one file's last lines in file order. The empty string at the end of the first
    // tail does not appear in the merged result.
    const std::vector<ActivityTailLines> tails = {
        {ActivityLog::kOutbound,
         {"2026-12-14 06:00:01,A1,,+1,OK -- R", "2026-12-14 06:00:05,A2,,+1,OK -- R",
          "2026-12-14 06:00:05,A3,,+1,OK -- R", ""}},
        {ActivityLog::kInbound, {"2026-12-14 06:00:03,+2,R", "2026-12-14 06:00:09,+2,Q"}},
        {ActivityLog::kWeb, {"2026-12-14 06:00:04,127.0.0.1,bob,A1,Text"}},
        // Yesterday's log, read before today's: its lines still come last.
        {ActivityLog::kOutbound, {"2026-12-13 23:59:59,A0,,+1,OK -- R"}},
    };
    // Entries are ordered by the timestamp that starts each line, newest first. The earlier day's
    // line therefore comes last even though its tail is listed after today's. Of two lines with
    // the same timestamp, the later one in its file comes first, so A3 precedes A2.
    const auto all = MergeActivity(tails, {}, 100);
    std::vector<std::string> order;
    for (const ActivityEntry& entry : all) {
        // Characters 11 to 18 are the time of day. Web lines get a "w" so their place in the merge
        // is checked too.
        order.push_back(entry.line.substr(11, 8) + (entry.log == ActivityLog::kWeb ? "w" : ""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"06:00:09", "06:00:05", "06:00:05", "06:00:04w",
                                               "06:00:03", "06:00:01", "23:59:59"}));
    // Within one second the later line of the file is the newer.
    EXPECT_NE(all[1].line.find("A3"), std::string::npos);

    // The bound keeps the newest entries: with 2, the result starts with the 06:00:09 line.
    const auto bounded = MergeActivity(tails, {}, 2);
    ASSERT_EQ(bounded.size(), 2u);
    EXPECT_NE(bounded[0].line.find("06:00:09"), std::string::npos);

    // Route "R" keeps five lines: three of today's outbound lines, the earlier day's outbound line
    // and the inbound 06:00:03 line. The inbound line for Q and the web line are dropped. Newest
    // first gives 05, 05, inbound 03, 01, then the earlier day, so index 2 is the inbound line.
    const auto routeR = MergeActivity(tails, {Kind::kRoute, "R"}, 100);
    ASSERT_EQ(routeR.size(), 5u);
    EXPECT_EQ(routeR[2].log, ActivityLog::kInbound);
}

TEST(ActivityPageTest, EverythingShownIsEscaped) {
    ActivityPageFacts facts;
    facts.routes = kRoutes;
    facts.accounts = {"<i>eve</i>", "alice"};
    // The selected route name holds markup, so its option must be escaped and still marked
    // selected.
    facts.filter = {Kind::kRoute, "HTTP - <b>x</b>"};
    facts.since = "2026-12-13";
    facts.entries = {{ActivityLog::kOutbound,
                      "2026-12-14 06:00:01,A1,,+1,<script>alert(1)</script> -- HTTP - <b>x</b>"}};
    const std::string html = RenderActivityPage(facts);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("<option value=\"route:HTTP - &lt;b&gt;x&lt;/b&gt;\" selected>"),
              std::string::npos);
    EXPECT_NE(html.find("<option value=\"account:&lt;i&gt;eve&lt;/i&gt;\">"), std::string::npos);
    EXPECT_NE(html.find("method=\"get\""), std::string::npos);
    // With a known choice and entries, no notice appears. Setting unknownChoice and clearing the
    // entries brings up both the notice and the empty-state sentence.
    EXPECT_EQ(html.find("notice"), std::string::npos);

    facts.unknownChoice = true;
    facts.entries.clear();
    const std::string empty = RenderActivityPage(facts);
    EXPECT_NE(empty.find("class=\"notice\""), std::string::npos);
    EXPECT_NE(empty.find("No activity since then."), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::admin
