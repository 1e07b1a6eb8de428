// HTTP SMSC routes with the real msgrelay: a message queued by `msgrelay send --route` reaches a
// scripted HTTP SMSC on loopback as the route's GET request; the SMSC's answer decides between
// sent (its message id recorded), retried (a server error) and given up at once (the route's
// ParseFailure text). No debug line shows the route's password.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "e2e/route_http_fixture.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(RouteHttpTest, AMessageReachesTheSmscAsTheTemplatesRequestAndItsIdIsRecorded) {
    HttpTestServer smsc(
        [](const HttpExchange&) { return Respond(200, "OK MessageID= ABC123.\r\n"); });
    Start(smsc,
          "UserName=acme\r\nPassword=Zq9secret\r\nHTTPUseAuth=Yes\r\nTrackHTTPReceipts=Yes\r\n");
    const std::string id = Send();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(smsc.WaitForRequests(1, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << OutLog() << Diagnostics();
    const HttpExchange request = smsc.Requests().at(0);
    EXPECT_EQ(request.RequestLine(), kExpectedLine);
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(smsc.Port()));
    // Base64 of "acme:Zq9secret".
    EXPECT_EQ(request.Header("Authorization"), "Basic YWNtZTpacTlzZWNyZXQ=");
    EXPECT_NE(OutLog().find("SMSCMsgId=ABC123"), std::string::npos) << OutLog();
    const ScopedEnv home("MSGRELAY_HOME", home_.Path());
    SmsMessageIdRecord record{};
    EXPECT_TRUE(WaitFor([&] { return SMSCMessageIdGetQuick("HTTP", "ABC123", &record); }))
        << Diagnostics();
    EXPECT_EQ(std::string(record.gatewayId), id);
    SMSCMessageIdCloseAll();
    ASSERT_TRUE(WaitFor([&] {
        return GatewayDebugLog().find("Receipt message id ABC123 accepted for " + id) !=
               std::string::npos;
    })) << GatewayDebugLog();
    const std::string debug = GatewayDebugLog();
    EXPECT_NE(debug.find("Authorization: Basic ****"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("Zq9secret"), std::string::npos);
    EXPECT_EQ(debug.find("YWNtZTpacTlzZWNyZXQ="), std::string::npos);
}

// The upstream gateway later reports the delivery under the id its answer gave: the receipt is
// matched back to the gateway's own message and, like an SMSC's, comes from the handset to the
// message's sender.
TEST_F(RouteHttpTest, AReceiptReportedUnderTheSmscsIdIsMatchedBackFromTheHandset) {
    HttpTestServer smsc(
        [](const HttpExchange&) { return Respond(200, "OK MessageID= ABC123.\r\n"); });
    const CliResult added = RunMsgrelay(
        home_.Path(), {"user", "add", "upstream", "--password", "Pw9upstream", "--web"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    const unsigned webPort = FreeLoopbackPort();
    Start(smsc, "TrackHTTPReceipts=Yes\r\n", "127.0.0.1",
          "WebAuth=Yes\r\nWebPort=" + std::to_string(webPort) +
              "\r\nInjectAllowedUsers=upstream\r\n");
    ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(webPort)))
        << gateway_->Output();
    const std::string id = Send();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("SMSCMsgId=ABC123") != std::string::npos; }))
        << OutLog() << Diagnostics();

    CliRun curl;
    curl.binary = "/usr/bin/curl";
    curl.args = {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30",
                 "http://127.0.0.1:" + std::to_string(webPort) +
                     "/?ReceiptMessageId=ABC123&ReceiptDelivered=Yes&User=upstream&"
                     "Password=Pw9upstream"};
    curl.timeout = std::chrono::seconds(40);
    EXPECT_EQ(RunCli(curl).out, "200");
    std::string receipt;
    ASSERT_TRUE(WaitFor([&] {
        receipt = ReadAll(home_ / "SMS-IN/", "*.rec");
        return !receipt.empty();
    })) << Diagnostics();
    EXPECT_NE(receipt.find("ReceiptMessageId=" + id + "\r\n"), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("Sender=+4477\r\n"), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("PhoneNumber=+1555\r\n"), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("stat:DELIVRD"), std::string::npos) << receipt;
}

TEST_F(RouteHttpTest, APasswordInTheTemplateNeverReachesTheDebugLog) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(smsc,
          "UserName=acme\r\nPassword=Zq9 secret\r\n"
          "TemplateText=/send?u=@@UserName@@&p=@@Password@@&to=@@PhoneNumber@@\r\n");
    Send();
    ASSERT_TRUE(smsc.WaitForRequests(1, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << Diagnostics();
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(),
              "GET /send?u=acme&p=Zq9%20secret&to=%2B4477 HTTP/1.1");
    // The debug log is written behind: the request's lines and the answer's are there first.
    ASSERT_TRUE(WaitFor([&] {
        const std::string debug = GatewayDebugLog();
        return debug.find("p=****") != std::string::npos &&
               debug.find("got success response") != std::string::npos;
    })) << GatewayDebugLog();
    EXPECT_EQ(GatewayDebugLog().find("Zq9"), std::string::npos);
}

// The submission's extra arguments (ExtraHttpArgList) that a queue file carries fill the
// placeholders of their names; a name the file lacks stays as it is.
TEST_F(RouteHttpTest, ExtraArgumentsOfTheQueueFileFillTheirPlaceholders) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(smsc, "TemplateText=/?to=@@PhoneNumber@@&c=@@campaign@@&r=@@Ref@@\r\n", "127.0.0.1",
          "ExtraHttpArgList=Campaign; Ref\r\n");
    Queue("H0000009.req",
          "[SMS]\r\nPhoneNumber=+4477\r\nData=hi\r\nCampaign=spring sale & more\r\n");
    ASSERT_TRUE(smsc.WaitForRequests(1, 20s)) << Diagnostics();
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(),
              "GET /?to=%2B4477&c=spring%20sale%20%26%20more&r=@@Ref@@ HTTP/1.1");
}

TEST_F(RouteHttpTest, AServerErrorIsRetried) {
    std::atomic<int> answered{0};
    HttpTestServer smsc([&](const HttpExchange&) {
        return ++answered == 1 ? Respond(500, "busy") : Respond(200, "OK");
    });
    Start(smsc, "");
    Send();
    ASSERT_TRUE(smsc.WaitForRequests(2, 30s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << OutLog() << Diagnostics();
    EXPECT_NE(OutLog().find("Retry Pending - HTTPSMSC:  Connection failed, HTTP status code = "
                            "500. -- " +
                            route_),
              std::string::npos)
        << OutLog();
    const std::vector<HttpExchange> requests = smsc.Requests();
    EXPECT_EQ(requests.at(0).RequestLine(), kExpectedLine);
    EXPECT_EQ(requests.at(1).RequestLine(), kExpectedLine);
}

TEST_F(RouteHttpTest, AParseFailureTextIsFinalAtOnce) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "Status: ERR no credit"); });
    Start(smsc, "ParseFailure=ERR\r\nParseSuccess=OK\r\n");
    const std::string id = Send();
    // Sent with --route, the file waits in the route's own queue directory.
    const std::string routeQueue =
        home_ / "Q/RT_-_HTTP - 127.0.0.1-" + std::to_string(smsc.Port()) + "_-_/";
    // The error-queue copy is written before the queued file goes.
    ASSERT_TRUE(WaitFor(
        [&] { return Exists(routeQueue + id + ".ERR") && !Exists(routeQueue + id + ".req"); }, 20s))
        << Diagnostics();
    EXPECT_NE(OutLog().find("HTTPSMSC:  Failure Response from SMSC -- " + route_),
              std::string::npos)
        << OutLog();
    EXPECT_EQ(OutLog().find("Retry Pending"), std::string::npos) << OutLog();
    EXPECT_EQ(smsc.Requests().size(), 1u);
}

TEST_F(RouteHttpTest, KeepAliveHoldsTheConnectionOnlyWhileTheSmscAgrees) {
    HttpTestServer keeping([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(keeping, "UseKeepAlive=Yes\r\n");
    QueueFile(1);
    ASSERT_TRUE(keeping.WaitForRequests(1, 20s)) << Diagnostics();
    QueueFile(2);
    ASSERT_TRUE(keeping.WaitForRequests(2, 20s)) << Diagnostics();
    std::vector<HttpExchange> requests = keeping.Requests();
    EXPECT_EQ(requests.at(0).connection, requests.at(1).connection);
    EXPECT_EQ(requests.at(1).Header("Connection"), std::nullopt);
    gateway_->Signal(SIGTERM);
    ASSERT_TRUE(gateway_->WaitExit(30s));
    gateway_.reset();

    // An SMSC that closes after each answer gets a new connection for each message.
    HttpTestServer closing([](const HttpExchange&) {
        HttpReply reply = Respond(200, "OK", "Connection: close\r\n");
        reply.then = HttpReply::Then::kClose;
        return reply;
    });
    Start(closing, "UseKeepAlive=Yes\r\n");
    QueueFile(3);
    ASSERT_TRUE(closing.WaitForRequests(1, 20s)) << Diagnostics();
    QueueFile(4);
    ASSERT_TRUE(closing.WaitForRequests(2, 20s)) << Diagnostics();
    requests = closing.Requests();
    EXPECT_NE(requests.at(0).connection, requests.at(1).connection);
    EXPECT_TRUE(WaitFor([&] {
        return DebugLog().find("Keep-alive socket not supported by HTTP SMSC") != std::string::npos;
    })) << DebugLog();
}

// TransmitterCount runs that many senders, each with its own connection, so an SMSC that takes
// its time answering still gets several messages at once. The SMSC holds each request until a
// second one is in flight (or 5 s have passed): one sender at a time never gets there.
TEST_F(RouteHttpTest, TransmitterCountSendsOverThatManyConnectionsAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int mostInFlight = 0;
    HttpTestServer smsc([&](const HttpExchange&) {
        std::unique_lock<std::mutex> lock(mutex);
        mostInFlight = std::max(mostInFlight, ++inFlight);
        changed.notify_all();
        changed.wait_for(lock, 5s, [&] { return inFlight >= 2; });
        --inFlight;
        return Respond(200, "OK");
    });
    for (int n = 1; n <= 4; ++n) {
        QueueFile(n);
    }
    Start(smsc, "TransmitterCount=2\r\nUseKeepAlive=Yes\r\n");
    ASSERT_TRUE(smsc.WaitForRequests(4, 30s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return platform::ListDirectory(home_ / "Q/", "*.req").empty(); }))
        << Diagnostics();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(mostInFlight, 2);
    EXPECT_EQ(smsc.Requests().size(), 4u) << "each file is sent once";
}

// TLS toward the SMSC checks its certificate: a self-signed one is refused (the message waits
// for its retry) unless the route turns the check off.
TEST_F(RouteHttpTest, TlsCertificatesAreCheckedUnlessTheRouteTurnsItOff) {
    const HttpTestServer::Tls selfSigned{Pki().selfSignedCertificate, Pki().selfSignedKey};
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); }, selfSigned);
    Start(smsc, "UseSSL=Yes\r\n", "localhost");
    Send();
    ASSERT_TRUE(WaitFor(
        [&] {
            return OutLog().find(
                       "Retry Pending - HTTPSMSC:  Unable to negotiate SSL/TLS connection "
                       "to localhost:" +
                       std::to_string(smsc.Port())) != std::string::npos;
        },
        20s))
        << OutLog() << Diagnostics();
    EXPECT_TRUE(smsc.Requests().empty());
    EXPECT_GE(smsc.FailedHandshakes(), 1u);
    gateway_->Signal(SIGTERM);
    ASSERT_TRUE(gateway_->WaitExit(30s));
    gateway_.reset();

    // The same route with TLSVerifyPeer=No sends the waiting message.
    Start(smsc, "UseSSL=Yes\r\nTLSVerifyPeer=No\r\n", "localhost");
    ASSERT_TRUE(smsc.WaitForRequests(1, 30s)) << Diagnostics();
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(), kExpectedLine);
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << OutLog() << Diagnostics();
}

}  // namespace
}  // namespace msgrelay::testing
