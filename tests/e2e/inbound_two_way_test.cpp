// Two-way commands through the real msgrelay: a URL command on a loopback HTTP server whose
// text answer goes back to the sender at the SMSC, a local program that gets the sender and the
// text as single arguments whatever they hold, and concatenated messages recombined.
#include <sys/stat.h>

#include <algorithm>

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

// Handsets write Cyrillic (and Greek, Arabic, Chinese) in UCS-2: the keyword is matched in the
// text and the command gets the words, for a single message and for one recombined from its
// segments alike.
TEST_F(InboundTwoWayTest, AUcs2MessageIsMatchedAndPassedOnAsItsText) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "", ""); });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    // "ПРИВЕТ мир" in one message; "ПРИВЕТ " and "друг" as two segments.
    Start({Deliver("447700900021", "5000", "",
                   "\"data_coding\":8,"
                   "\"hex\":\"041F042004180412041504220020043C04380440\""),
           Deliver("447700900022", "5000", "",
                   "\"data_coding\":8,\"udh\":\"0500033E0201\",\"hex\":\"041F04200418041204150422"
                   "0020\""),
           Deliver("447700900022", "5000", "",
                   "\"data_coding\":8,\"udh\":\"0500033E0202\",\"hex\":\"0434044004430433\"")},
          "ReceiveSMSCommand1=\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\t" + url +
              "/hello?w=@@SMSPREFIX@@&t=@@SMS@@&b=@@Binary@@\r\n"
              "ReceiveSMSCommand2=*\t" +
              url + "/other?t=@@FULLSMS@@&b=@@Binary@@\r\n");
    ASSERT_TRUE(server.WaitForRequests(2, 60s)) << Diagnostics();
    std::vector<std::string> lines;
    for (const HttpExchange& request : server.Requests()) {
        lines.push_back(request.RequestLine());
    }
    std::sort(lines.begin(), lines.end());
    const std::string keyword = "w=%D0%9F%D0%A0%D0%98%D0%92%D0%95%D0%A2";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GET /hello?" + keyword + "&t=%D0%B4%D1%80%D1%83%D0%B3&b=0 HTTP/1.1",
                         "GET /hello?" + keyword + "&t=%D0%BC%D0%B8%D1%80&b=0 HTTP/1.1"}));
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
