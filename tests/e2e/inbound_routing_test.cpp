// Inbound messages through the real msgrelay: an SMSC delivers them to the route's receiver,
// they are logged and counted, and the [Inbound SMS Routing] table hands them to local
// accounts, the longer pattern winning.
#include "e2e/inbound_fixture.h"

namespace msgrelay::testing {
namespace {

class InboundRoutingTest : public InboundFixture {};

TEST_F(InboundRoutingTest, MessagesAreLoggedCountedAndRoutedToTheLongerMatch) {
    Start({Deliver("447700900009", "123456", "for acctB"),
           Deliver("447700900009", "123499", "for acctA")},
          "", "", "[Inbound SMS Routing]\r\nacctA=1234*\r\nacctB=12345*\r\n");
    const auto b = WaitForFiles("USERS/acctB/Q/", "*.req");
    const auto a = WaitForFiles("USERS/acctA/Q/", "*.req");
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(b[0].starts_with("[SMS]\r\n")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "Data=for acctB")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "PhoneNumber=123456")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "Sender=+447700900009")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "RouteToLocalUser=acctB")) << b[0];
    EXPECT_TRUE(HasLine(b[0], "ModemName=" + route_)) << b[0];
    EXPECT_TRUE(HasLine(a[0], "Data=for acctA")) << a[0];
    // Nothing is left in the inbound directory.
    EXPECT_TRUE(WaitFor([&] { return Names("SMS-IN/", "*.in").empty(); }, 10s));

    // One SMSIN line per message, with its sender, route and recipient.
    const std::string log = InLog();
    EXPECT_NE(log.find(",+447700900009," + route_ + ","), std::string::npos) << log;
    EXPECT_NE(log.find("Recip=123456"), std::string::npos) << log;
    EXPECT_NE(log.find("Recip=123499"), std::string::npos) << log;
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

}  // namespace
}  // namespace msgrelay::testing
