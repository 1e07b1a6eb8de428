// Route selection over small configurations: each case asks every configured route whether it
// takes the message, as the route threads do, and what the candidate list for the cache is.
#include "routing/route_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;
using Routes = std::vector<std::string>;

// Each test loads a small ini and collects its routing lists once into lists_. It then asks every
// listed route whether it takes a message, the same question each route thread asks.
class RouteSelectionTest : public ::testing::Test {
protected:
    void TearDown() override { ReopenDebugLogForTesting(); }

    // Loads a configuration: `routes` are the ModemN values, `rest` the route sections.
    void Configure(const Routes& routes, const std::string& rest, bool debug = false) {
        // The routes become Modem1, Modem2 and so on in the given order. ListRoutes therefore
        // returns them in that order, which is the order Accepting reports.
        std::string ini = "[SMSGW]\n";
        ini += debug ? "Debug=Yes\n" : "";
        for (size_t i = 0; i < routes.size(); ++i) {
            ini += "Modem" + std::to_string(i + 1) + "=" + routes[i] + "\n";
        }
        home_.SetIni(ini + rest);
        ReopenDebugLogForTesting();
        // The old log file is removed after the log is reopened, so Log() shows only lines from
        // checks made after this configuration.
        unlink((home_ / "SMSDEBUG.LOG").c_str());
        // lists_ is a snapshot. Changing the ini later does not change it unless it is collected
        // again.
        lists_ = CollectRoutingLists();
    }

    // The routes that accept the message, in route-list order.
    Routes Accepting(const RouteQuery& message) {
        Routes accepting;
        for (const auto& route : ListRoutes()) {
            if (RouteAcceptsMessage(lists_, message, route)) {
                accepting.push_back(route);
            }
        }
        return accepting;
    }
    // noOtherRoute as the given route reports it when it declines (-1: it accepted).
    int NoOtherRoute(const RouteQuery& message, const std::string& route) {
        // -1 is never the reported value; it marks acceptance. When the route declines, the value
        // RouteAcceptsMessage stored is returned: 1 in these tests when the message is left with
        // no route, 0 otherwise.
        int noOtherRoute = -1;
        return RouteAcceptsMessage(lists_, message, route, &noOtherRoute) ? -1 : noOtherRoute;
    }
    Routes Candidates(const RouteQuery& message) { return ListCandidateRoutes(lists_, message); }
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    GatewayHome home_;
    RoutingLists lists_;
};

const Routes kAbc = {"SMPP - a:1", "SMPP - b:1", "SMPP - c:1"};

// No Route or PhoneNumber lines exist, so every route is a default route. Sender, binary flag and
// service type make no difference.
TEST_F(RouteSelectionTest, WithoutPatternsEveryRouteTakesEverything) {
    Configure(kAbc, "");
    for (const RouteQuery& message :
         {RouteQuery{.recipient = "+441"}, RouteQuery{.sender = "+1", .recipient = "+331"},
          RouteQuery{.recipient = "+1", .isBinary = true, .serviceType = "X"}}) {
        EXPECT_EQ(Accepting(message), kAbc);
        EXPECT_EQ(Candidates(message), kAbc);
    }
}

TEST_F(RouteSelectionTest, TheLongestMatchingPatternWins) {
    // "+447700000000" matches a's "+44*" and b's "+4477*". b wins with the longer pattern.
    // "+441000000000" matches only "+44*".
    Configure(kAbc, "[SMPP - a:1]\nRoute1=+44*\n[SMPP - b:1]\nRoute1=+4477*\n");
    EXPECT_EQ(Accepting({.recipient = "+447700000000"}), Routes{"SMPP - b:1"});
    EXPECT_EQ(Accepting({.recipient = "+441000000000"}), Routes{"SMPP - a:1"});
    EXPECT_EQ(Candidates({.recipient = "+447700000000"}), Routes{"SMPP - b:1"});
    // No pattern matches: every route without RoutePrefOnly is a default route.
    EXPECT_EQ(Accepting({.recipient = "+331"}), kAbc);
}

TEST_F(RouteSelectionTest, EqualPatternsShareTheLoad) {
    // a and b tie with "+44*", which is longer than c's "+4*". Both accept and share the load, in
    // route-list order.
    Configure(kAbc,
              "[SMPP - a:1]\nRoute1=+44*\n[SMPP - b:1]\nRoute1=+44*\n[SMPP - c:1]\nRoute1=+4*\n");
    const RouteQuery message{.recipient = "+447700000000"};
    EXPECT_EQ(Accepting(message), (Routes{"SMPP - a:1", "SMPP - b:1"}));
    EXPECT_EQ(Candidates(message), (Routes{"SMPP - a:1", "SMPP - b:1"}));
}

TEST_F(RouteSelectionTest, ABlockHoldsEvenForADefaultRoute) {
    // a has only a block, so it is still a default route. It takes "+44…" but not "+1…", which it
    // blocks.
    Configure({"SMPP - a:1", "SMPP - b:1"}, "[SMPP - a:1]\nRoute1=!+1*\n");
    EXPECT_EQ(Accepting({.recipient = "+15550000"}), Routes{"SMPP - b:1"});
    EXPECT_EQ(Accepting({.recipient = "+445550000"}), (Routes{"SMPP - a:1", "SMPP - b:1"}));
    EXPECT_EQ(Candidates({.recipient = "+15550000"}), Routes{"SMPP - b:1"});

    // A block that matches a pattern of the same route wins too.
    Configure({"SMPP - a:1", "SMPP - b:1"},
              "[SMPP - a:1]\nRoute1=+1*\nRoute2=!+1555*\n[SMPP - b:1]\nRoute1=!+1*\n");
    // "+15550000" matches a's "+1*", but a's own block "!+1555*" refuses it, and b blocks "+1*"
    // too. Nobody takes the message, and a reports that no other route is left. "+16660000"
    // escapes a's narrower block, so a takes it.
    EXPECT_EQ(Accepting({.recipient = "+15550000"}), Routes{});
    EXPECT_EQ(NoOtherRoute({.recipient = "+15550000"}, "SMPP - a:1"), 1);
    EXPECT_EQ(Accepting({.recipient = "+16660000"}), Routes{"SMPP - a:1"});
}

TEST_F(RouteSelectionTest, AServiceTypeRouteTakesItsTypeAndNothingElse) {
    // The same checks run with and without Debug. Only the logging of a declined service type may
    // differ between the two.
    for (const bool debug : {false, true}) {
        Configure({"SMPP - a:1", "SMPP - b:1"}, "[SMPP - a:1]\nRoute1=service_type=ABC\n", debug);
        // Service types compare without case: "abc" matches "ABC". A message with another type, or
        // with none, goes to b only, so a does not act as a default route for them.
        EXPECT_EQ(Accepting({.recipient = "+1", .serviceType = "abc"}), Routes{"SMPP - a:1"});
        EXPECT_EQ(Accepting({.recipient = "+1", .serviceType = "XYZ"}), Routes{"SMPP - b:1"});
        EXPECT_EQ(Accepting({.recipient = "+1"}), Routes{"SMPP - b:1"});
        // With an empty service type, a still counts as blocked, because its only entry names a
        // service type.
        EXPECT_TRUE(CheckBlockedRoute(lists_, "SMPP - a:1", "+1", ""));
        // The cache list never names a route whose full check refuses the message.
        EXPECT_EQ(Candidates({.recipient = "+1", .serviceType = "ABC"}), Routes{"SMPP - a:1"});
        EXPECT_EQ(Candidates({.recipient = "+1", .serviceType = "XYZ"}), Routes{"SMPP - b:1"});
        const bool logged =
            Log().find(
                "CheckBlockedRoute:  XYZ does not match service type for route SMPP - a:1") !=
            std::string::npos;
        EXPECT_EQ(logged, debug) << Log();
    }
}

// Debug alone writes no "is blocked" line. Debug2 is then added to the ini without collecting
// lists_ again, and the route lines themselves stay the same.
TEST_F(RouteSelectionTest, BlockedLinesNeedDebug2) {
    const std::string rest = "[SMPP - a:1]\nRoute1=!+1*\nRoute2=!service_type=BAD\n";
    Configure({"SMPP - a:1"}, rest, /*debug=*/true);
    EXPECT_TRUE(CheckBlockedRoute(lists_, "SMPP - a:1", "+1555", "ST"));
    EXPECT_EQ(Log().find("is blocked"), std::string::npos) << Log();

    home_.SetIni("[SMSGW]\nDebug=Yes\nDebug2=Yes\nModem1=SMPP - a:1\n" + rest);
    EXPECT_TRUE(CheckBlockedRoute(lists_, "SMPP - a:1", "+1555", "ST"));
    // A service-type block is logged with the entry text "=service_type=BAD". A message without a
    // service type is logged without the "/type" part. "+4455" with "OK" matches no block.
    EXPECT_TRUE(CheckBlockedRoute(lists_, "SMPP - a:1", "+4455", "BAD"));
    EXPECT_TRUE(CheckBlockedRoute(lists_, "SMPP - a:1", "+1555", ""));
    EXPECT_FALSE(CheckBlockedRoute(lists_, "SMPP - a:1", "+4455", "OK"));
    const std::string log = Log();
    for (const char* line :
         {"CheckBlockedRoute:  +1555/ST is blocked for route SMPP - a:1: +1*\r\n",
          "CheckBlockedRoute:  +4455/BAD is blocked for route SMPP - a:1: "
          "=service_type=BAD\r\n",
          "CheckBlockedRoute:  +1555 is blocked for route SMPP - a:1: +1*\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
}

TEST_F(RouteSelectionTest, APreferredSenderTakesItsMessages) {
    // a claims the senders +4400 and +4401. A message from +4400 goes to a even though only b's
    // pattern matches the recipient. A sender nobody claims falls back to b's pattern.
    Configure(kAbc, "[SMPP - a:1]\nPhoneNumber=+4400,+4401\n[SMPP - b:1]\nRoute1=+44*\n");
    const RouteQuery fromA{.sender = "+4400", .recipient = "+4412"};
    EXPECT_EQ(Accepting(fromA), Routes{"SMPP - a:1"});
    EXPECT_EQ(Candidates(fromA), Routes{"SMPP - a:1"});
    EXPECT_EQ(Accepting({.sender = "+4499", .recipient = "+4412"}), Routes{"SMPP - b:1"});

    // Unless B is the best route for the message's service type and A is not.
    Configure(kAbc,
              "[SMPP - a:1]\nPhoneNumber=+4400\n"
              "[SMPP - b:1]\nRoute1=+44*\nRoute2=service_type=ABC\n");
    // b matches both the recipient and the service type ABC while a does not, so b takes the
    // message despite a's claim on the sender.
    const RouteQuery typed{.sender = "+4400", .recipient = "+4412", .serviceType = "ABC"};
    EXPECT_EQ(Accepting(typed), Routes{"SMPP - b:1"});
    EXPECT_EQ(Candidates(typed), Routes{"SMPP - b:1"});
}

TEST_F(RouteSelectionTest, RoutesClaimingASenderRankTheirPatterns) {
    // Recipient "+447712000" matches all three patterns, but only a and b claim +4400, so the
    // longest pattern among them, b's "+4477*", wins. "+441000" matches only a's "+44*".
    Configure(kAbc,
              "[SMPP - a:1]\nPhoneNumber=+4400\nRoute1=+44*\n"
              "[SMPP - b:1]\nPhoneNumber=+4400\nRoute1=+4477*\n"
              "[SMPP - c:1]\nRoute1=+447712*\n");
    // C has the longest pattern but does not claim the sender.
    EXPECT_EQ(Accepting({.sender = "+4400", .recipient = "+447712000"}), Routes{"SMPP - b:1"});
    EXPECT_EQ(Accepting({.sender = "+4400", .recipient = "+441000"}), Routes{"SMPP - a:1"});
    // Neither pattern matches: the claiming routes without RoutePrefOnly share it.
    EXPECT_EQ(Accepting({.sender = "+4400", .recipient = "+331"}),
              (Routes{"SMPP - a:1", "SMPP - b:1"}));
}

TEST_F(RouteSelectionTest, PreferredOnlyRoutesRejectWhatNobodySelects) {
    // RoutePrefOnly is switched on by "Yes" and by "1" alike. a takes only recipients matching
    // "+44*", and b takes only messages from +3300.
    const std::string rest =
        "[SMPP - a:1]\nRoutePrefOnly=Yes\nRoute1=+44*\n"
        "[SMPP - b:1]\nRoutePrefOnly=1\nPhoneNumber=+3300\n";
    Configure({"SMPP - a:1", "SMPP - b:1"}, rest);
    EXPECT_EQ(Accepting({.recipient = "+4412"}), Routes{"SMPP - a:1"});
    EXPECT_EQ(Accepting({.sender = "+3300", .recipient = "+1"}), Routes{"SMPP - b:1"});
    const RouteQuery nobody{.recipient = "+1555"};
    EXPECT_EQ(Accepting(nobody), Routes{});
    EXPECT_EQ(NoOtherRoute(nobody, "SMPP - a:1"), 1);
    EXPECT_EQ(NoOtherRoute(nobody, "SMPP - b:1"), 1);
    // No route selects "+1555" and both routes are preferred-only, so there is no candidate
    // either.
    EXPECT_EQ(Candidates(nobody), Routes{});

    // One default route left: the preferred-only routes merely skip the message.
    Configure({"SMPP - a:1", "SMPP - b:1", "SMPP - c:1"}, rest);
    // c has no section, so it is a default route and takes the message. a then declines with 0,
    // because another route remains.
    EXPECT_EQ(Accepting(nobody), Routes{"SMPP - c:1"});
    EXPECT_EQ(NoOtherRoute(nobody, "SMPP - a:1"), 0);
}

TEST_F(RouteSelectionTest, UserAndContentRestrictions) {
    // a admits only alice and localsystem, b takes only binary messages, and c takes only text and
    // is preferred-only.
    Configure(kAbc,
              "[SMPP - a:1]\nAllowedUserOnly=Yes\nAllowedUser1=alice\nAllowedUser2=localsystem\n"
              "Route1=+4477*\n"
              "[SMPP - b:1]\nBinaryOrTextOnly=Binary\nRoute1=+44*\n"
              "[SMPP - c:1]\nBinaryOrTextOnly=text\nRoutePrefOnly=Yes\n");
    // A's longer pattern counts only for users it admits.
    EXPECT_EQ(Accepting({.user = "ALICE", .recipient = "+4477", .isBinary = true}),
              Routes{"SMPP - a:1"});
    // User names compare without case. "localsystem-2way" counts as localsystem, while
    // "localsystemx" does not and falls back to b when the message is binary.
    EXPECT_EQ(Accepting({.user = "localsystem-2way", .recipient = "+4477"}), Routes{"SMPP - a:1"});
    EXPECT_EQ(Accepting({.user = "localsystemx", .recipient = "+4477", .isBinary = true}),
              Routes{"SMPP - b:1"});
    EXPECT_EQ(Accepting({.user = "bob", .recipient = "+4477", .isBinary = true}),
              Routes{"SMPP - b:1"});
    // Text from bob to +4477: A refuses bob, B refuses text, C is preferred-only. A route that
    // refuses the user or the content cannot take it, so the message is rejected.
    const RouteQuery stuck{.user = "bob", .recipient = "+4477"};
    EXPECT_EQ(Accepting(stuck), Routes{});
    // c, as preferred-only, reports that nothing else takes the message. a reports 0, since it
    // declined only for its own user restriction.
    EXPECT_EQ(NoOtherRoute(stuck, "SMPP - c:1"), 1);
    EXPECT_EQ(NoOtherRoute(stuck, "SMPP - a:1"), 0);  // declined for its own restriction
    EXPECT_EQ(Candidates(stuck), Routes{});

    // ExplicitRouteAllowed applies only a route's user and content restrictions. The last argument
    // is the binary flag, which is why b admits bob only for binary messages.
    EXPECT_TRUE(ExplicitRouteAllowed("SMPP - a:1", "alice", false));
    EXPECT_FALSE(ExplicitRouteAllowed("SMPP - a:1", "bob", false));
    EXPECT_FALSE(ExplicitRouteAllowed("SMPP - b:1", "bob", false));
    EXPECT_TRUE(ExplicitRouteAllowed("SMPP - b:1", "bob", true));
}

TEST_F(RouteSelectionTest, SdkLinkRecipientsGoToTheSdkLinkOnly) {
    const Routes routes = {"SMPP - a:1", "SDKLink - app"};
    const std::string rest = "[SDKLink]\n+4412=yes\n";
    // SDKLinkEnabled must sit in [SMSGW], which Configure does not write, so the ini is set and
    // the lists are collected here directly.
    home_.SetIni("[SMSGW]\nSDKLinkEnabled=Yes\nModem1=SMPP - a:1\nModem2=SDKLink - app\n" + rest);
    lists_ = CollectRoutingLists();
    EXPECT_EQ(Accepting({.recipient = "+4412"}), Routes{"SDKLink - app"});
    // For the cache, a recipient listed under [SDKLink] is named "SDKLINK - VirtualSMSC" rather
    // than by its route name.
    EXPECT_EQ(Candidates({.recipient = "+4412"}), Routes{"SDKLINK - VirtualSMSC"});
    EXPECT_EQ(Accepting({.recipient = "+4413"}), Routes{"SMPP - a:1"});
}

TEST_F(RouteSelectionTest, ModemAndBracketedRoutesReadTheirOwnSections) {
    // "Modem - COM3" reads the section of the same name. The section of the bracketed address
    // spells its brackets as \x5B and \x5D escapes. c is preferred-only, so it takes nothing here.
    Configure({"Modem - COM3", "SMPP - [::1]:2775", "SMPP - c:1"},
              "[Modem - COM3]\nRoute1=+44*\n"
              "[SMPP - \\x5B::1\\x5D:2775]\nRoute1=+4477*\n"
              "[SMPP - c:1]\nRoutePrefOnly=Yes\n");
    EXPECT_EQ(Accepting({.recipient = "+441"}), Routes{"Modem - COM3"});
    EXPECT_EQ(Accepting({.recipient = "+44771"}), Routes{"SMPP - [::1]:2775"});
    // The modem route also answers when asked as "COM3", and the candidate list names it that way.
    EXPECT_TRUE(RouteAcceptsMessage(lists_, {.recipient = "+441"}, "COM3"));
    EXPECT_EQ(Candidates({.recipient = "+441"}), Routes{"COM3"});
}

}  // namespace
}  // namespace msgrelay
