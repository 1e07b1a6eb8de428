// Inbound messages through the real msgrelay: an SMSC delivers them to the route's receiver,
// they are logged and counted, and the [Inbound SMS Routing] table hands them to local
// accounts, the longer pattern winning; a text in message_payload arrives whole; a route that
// re-routes what it receives sends it back out only when the accounting service agrees, and
// the service hears of each step.
#include "e2e/inbound_fixture.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {
namespace {

class InboundRoutingTest : public InboundFixture {};

TEST_F(InboundRoutingTest, MessagesAreLoggedCountedAndRoutedToTheLongerMatch) {
    // International recipients carry their "+", and so do the patterns that take them.
    Start({Deliver("447700900009", "123456", "for acctB", "\"dest_addr_ton\":1"),
           Deliver("447700900009", "123499", "for acctA", "\"dest_addr_ton\":1")},
          "", "", "[Inbound SMS Routing]\r\nacctA=+1234*\r\nacctB=+12345*\r\n");
    const auto b = WaitForFiles("USERS/acctB/Q/", "*.req");
    const auto a = WaitForFiles("USERS/acctA/Q/", "*.req");
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(b[0].starts_with("[SMS]\r\n")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "Data=for acctB")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "PhoneNumber=+123456")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "Sender=+447700900009")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "RouteToLocalUser=acctB")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "ModemName=" + route_)) << b[0];
    EXPECT_TRUE(HasLine(a[0], "Data=for acctA")) << a[0];
    // Nothing is left in the inbound directory.
    EXPECT_TRUE(WaitFor([&] { return Names("SMS-IN/", "*.in").empty(); }, 10s));

    // One SMSIN line per message, with its sender, route and recipient.
    const std::string log = InLog();
    EXPECT_NE(log.find(",+447700900009," + route_ + ","), std::string::npos) << log;
    EXPECT_NE(log.find("Recip=+123456"), std::string::npos) << log;
    EXPECT_NE(log.find("Recip=+123499"), std::string::npos) << log;
    // The route's received counter, as msgrelay status shows it.
    EXPECT_TRUE(WaitFor(
        [&] {
            return RunMsgrelay(home_.Path(), {"status"}).out.find("received 2") != std::string::npos;
        },
        10s))
        << RunMsgrelay(home_.Path(), {"status"}).out;
}

TEST_F(InboundRoutingTest, RouteLocalSendsEverythingToAnAccountThatReceives) {
    Receives("alice");
    Start({Deliver("447700900010", "555", "straight to alice")}, "", "RouteLocal=alice\r\n");
    const auto queued = WaitForFiles("USERS/alice/Q/", "*.req");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(HasLine(queued[0], "Data=straight to alice")) << queued[0];
    EXPECT_TRUE(Names("SMS-IN/", "*").empty());
}

// An SMSC may send a text longer than a short message in message_payload; the account gets it
// whole, not cut where older gateways cut it (1023 characters).
TEST_F(InboundRoutingTest, ATextInMessagePayloadReachesTheAccountWhole) {
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += "part " + std::to_string(i) + " of a long text; ";
    }
    Receives("alice");
    Start({Deliver("447700900011", "555", text, "\"payload\":true")}, "",
          "RouteLocal=alice\r\n");
    const auto queued = WaitForFiles("USERS/alice/Q/", "*.req");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(HasLine(queued[0], "Data=" + text)) << queued[0];
}

// ReRouteReceived sends what the route receives back out through the gateway's routes, each
// message asked about first: the accounting service refuses one, which is dropped (and still
// acknowledged, so the SMSC does not offer it again), and lets the other go, which the route
// then submits.
TEST_F(InboundRoutingTest, AReRoutedMessageGoesOutOnlyWhenTheAccountingServiceAgrees) {
    HttpTestServer accounting([](const HttpExchange& request) {
        const bool preAuth = request.head.find("PreAuth=Yes") != std::string::npos;
        const bool refused = request.head.find("refuse") != std::string::npos;
        return Respond(200, preAuth && refused ? "PreAuth=Deny" : "ok");
    });
    Start({Deliver("447700900021", "447700900555", "refuse me"),
           Deliver("447700900022", "447700900555", "send me on")},
          "SMSAccountingURL=http://127.0.0.1:" + std::to_string(accounting.Port()) + "/acct\r\n",
          "ReRouteReceived=Yes\r\n");
    const auto submits = PdusSeen(*smsc_, "submit_sm", 1);
    ASSERT_EQ(submits.size(), 1u) << Diagnostics();
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900555");
    EXPECT_EQ(submits[0].at("short_message"), "send me on");
    // Both were acknowledged with status 0: the refused one is dropped on purpose.
    const auto answers = PdusSeen(*smsc_, "deliver_sm_resp", 2);
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.at("status"), "0");
    }
    EXPECT_NE(DebugLog().find("Message rejected by Accounting PreAuth"), std::string::npos)
        << Diagnostics();
    // The refused message was never queued: only the other one was submitted, and nothing is
    // left in the queue or the inbound directory.
    EXPECT_TRUE(WaitFor([&] { return Names("Q/", "*.req").empty(); }, 10s));
    EXPECT_EQ(SubmitsTo("447700900555").size(), 1u);
    EXPECT_TRUE(Names("SMS-IN/", "*.in").empty());

    // Besides the questions, the service hears of both as received ("SMSIN"), of the one let go
    // as queued ("SMSSend") and then sent ("SMSOut"); of the refused one nothing more.
    const auto typed = [&](const std::string& type, const std::string& text) {
        size_t count = 0;
        for (const HttpExchange& request : accounting.Requests()) {
            const std::string& head = request.head;
            count += head.find("PreAuth=Yes") == std::string::npos &&
                     head.find("Type=" + type + "&") != std::string::npos &&
                     head.find(text) != std::string::npos;
        }
        return count;
    };
    EXPECT_TRUE(WaitFor([&] { return typed("SMSOut", "send%20me%20on") == 1; }, 10s));
    EXPECT_EQ(typed("SMSIN", "refuse%20me"), 1u);
    EXPECT_EQ(typed("SMSIN", "send%20me%20on"), 1u);
    EXPECT_EQ(typed("SMSSend", "send%20me%20on"), 1u);
    EXPECT_EQ(typed("SMSSend", "refuse%20me"), 0u);
    EXPECT_EQ(typed("SMSOut", "refuse%20me"), 0u);
}

}  // namespace
}  // namespace msgrelay::testing
