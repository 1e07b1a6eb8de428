// Two-way commands through the real msgrelay: a URL command on a loopback HTTP server whose
// text answer goes back to the sender at the SMSC, a local program that gets the sender and the
// text as single arguments whatever they hold, and concatenated messages recombined.
#include <sys/stat.h>

#include "e2e/inbound_fixture.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {
namespace {

class InboundTwoWayTest : public InboundFixture {};

TEST_F(InboundTwoWayTest, AUrlCommandGetsEncodedValuesAndItsAnswerReachesTheSender) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "Thanks for writing\r\n", "Content-Type: text/plain\r\n");
    });
    Start({Deliver("4412", "5000", "hello world")},
          "ReceiveSMSCommand1=*\thttp://127.0.0.1:" + std::to_string(server.Port()) +
              "/sms?from=@@SENDER@@&text=@@FULLSMS@@&to=@@RECIP@@\tYes\r\n");
    ASSERT_TRUE(server.WaitForRequests(1, 30s)) << Diagnostics();
    EXPECT_EQ(server.Requests()[0].RequestLine(),
              "GET /sms?from=%2B4412&text=hello%20world&to=5000 HTTP/1.1");
    // The answer is queued as an SMS from the message's recipient to its sender.
    ASSERT_TRUE(WaitFor([&] { return !SubmitsTo("4412").empty(); }, 30s)) << Diagnostics();
    const PduFields reply = SubmitsTo("4412")[0];
    EXPECT_EQ(reply.at("short_message"), "Thanks for writing");
    EXPECT_EQ(reply.at("source_addr"), "5000");
    EXPECT_EQ(reply.at("dest_addr_ton"), "1");
}

TEST_F(InboundTwoWayTest, AProgramGetsSenderAndTextAsSingleArguments) {
    const std::string out = deliveries_ / "args.out";
    const std::string script = deliveries_ / "args.sh";
    // Each argument on a line of its own, between brackets.
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > " + out + "\n");
    chmod(script.c_str(), 0755);
    // An alphanumeric sender (TON 5) and Latin-1 text (data coding 3), so "$" and "|" arrive
    // as typed.
    Start({Deliver("; rm -rf / #", "5000", "a b; c && d | e $(id) > f",
                   "\"source_addr_ton\":5,\"data_coding\":3")},
          "ReceiveSMSCommand1=*\t" + script + " @@SENDER@@ @@FULLSMS@@\r\n");
    ASSERT_TRUE(WaitFor([&] { return Exists(out); }, 30s)) << Diagnostics();
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(out).value_or("") == "<; rm -rf / #>\n<a b; c && d | e $(id) > f>\n"; },
        10s))
        << ReadFile(out).value_or("");
}

TEST_F(InboundTwoWayTest, SegmentsArrivingTwoThreeOneBecomeOneMessage) {
    Start({Deliver("447700900011", "5000", "second ", "\"udh\":\"0500033C0302\""),
           Deliver("447700900011", "5000", "third", "\"udh\":\"0500033C0303\""),
           Deliver("447700900011", "5000", "first ", "\"udh\":\"0500033C0301\"")});
    const auto archived = WaitForFiles(ArchiveDir(), "*.SMS");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_TRUE(HasLine(archived[0], "Data=first second third")) << archived[0];
    EXPECT_TRUE(HasLine(archived[0], "RecombineFlag=Yes")) << archived[0];
    EXPECT_TRUE(Names("SMS-IN/", "*.SAR").empty());
}

TEST_F(InboundTwoWayTest, AMissingSegmentIsGivenUpAfterItsWait) {
    Start({Deliver("447700900012", "5000", "one ", "\"udh\":\"0500033D0301\""),
           Deliver("447700900012", "5000", "three", "\"udh\":\"0500033D0303\"")});
    ASSERT_TRUE(WaitFor([&] { return Names("SMS-IN/", "*.SAR").size() == 2; }, 30s))
        << Diagnostics();
    EXPECT_TRUE(Names(ArchiveDir(), "*.SMS").empty());
    // Five minutes pass for the waiting segments.
    for (const std::string& name : Names("SMS-IN/", "*.SAR")) {
        Age(home_ / ("SMS-IN/" + name), 301);
    }
    const auto archived = WaitForFiles(ArchiveDir(), "*.SMS");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_TRUE(HasLine(archived[0], "Data=one three")) << archived[0];
    EXPECT_NE(DebugLog().find("Stopped waiting for"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing
