// Two-way URL commands and receipt URLs against a scripted HTTP server on loopback: values
// percent-encoded, text/plain answers as replies, error statuses and silence retried.
#include <filesystem>

#include "inbound/command_outcome.h"
#include "inbound/inbound_test_support.h"
#include "servers/http_client/curl_util.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::inbound {
namespace {

using namespace testing;
using msgrelay::testing::HttpExchange;
using msgrelay::testing::HttpReply;
using msgrelay::testing::HttpTestServer;
using msgrelay::testing::Respond;

class TwoWayHttpTest : public InboundThreadFixture {
protected:
    void SetUp() override {
        http_client::EnsureCurlInitialised();
        InboundThreadFixture::SetUp();
    }
    std::string Url(const HttpTestServer& server, const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
};

TEST_F(TwoWayHttpTest, SenderAndTextArriveEncodedAndTheTextAnswerIsTheReply) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "Sunny today\r\n\r\n", "Content-Type: text/plain; charset=utf-8\r\n");
    });
    Configure("ReceiveSMSCommand1=WEATHER\t" +
              Url(server, "/w?from=@@SENDER@@&text=@@FULLSMS@@&rest=@@SMS@@") + "\tYes\r\n");
    Drop("GW00000010.in", Message("WEATHER in town&x=1", "+4412"));
    EXPECT_EQ(Pass(), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(),
              "GET /w?from=%2B4412&text=WEATHER%20in%20town%26x%3D1&rest=in%20town%26x%3D1 "
              "HTTP/1.1");
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, "Sunny today");
    EXPECT_EQ(replies[0].recipient, "+4412");
    EXPECT_TRUE(Inbound("*.in").empty());
}

TEST_F(TwoWayHttpTest, ConfiguredSmppOptionsFollowTheQueryEncoded) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "ok"); });
    Configure("ReceiveSMSCommand1=*\t" + Url(server, "/in?s=@@SENDER@@") + "\r\n",
              "[SMPPOptions]\r\nmy_tag=1401,String\r\n");
    InboundFileFields f = Message("x");
    f.smppOptions = "SMPPOption_my_tag=a&b=c d; SMPPOption_unlisted=1";
    Drop("GW00000011.in", f);
    EXPECT_EQ(Pass(), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(),
              "GET /in?s=%2B447700900009&my_tag=a%26b%3Dc%20d HTTP/1.1");
    EXPECT_TRUE(Queued().empty());  // no output flag: no reply
}

// A command server that works in another character set (ReceiveSMSCharset) gets the texts in
// that set, and its answer is read in it; the gateway's own texts stay UTF-8.
TEST_F(TwoWayHttpTest, TextsAreConvertedToAndFromTheCommandsCharacterSet) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "Tr\xE8s bien", "Content-Type: text/plain\r\n");
    });
    Configure("ReceiveSMSCharset=ISO-8859-1\r\nReceiveSMSCommand1=CAF*\t" +
              Url(server, "/c?t=@@FULLSMS@@") + "\tYes\r\n");
    Drop("GW00000015.in", Message("CAF\xC3\x89 cr\xC3\xA8me"));  // "CAFÉ crème"
    EXPECT_EQ(Pass(), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(), "GET /c?t=CAF%C9%20cr%E8me HTTP/1.1");
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, "Tr\xC3\xA8s bien");  // "Très bien"
}

// With 2WayProxy the command's request goes to the proxy, asking it for the command's URL; the
// command's own server is not contacted. (A command on 127.0.0.x is always asked directly, so
// the command names its loopback server as "localhost".)
TEST_F(TwoWayHttpTest, CommandsGoThroughTheConfiguredProxy) {
    HttpTestServer target([](const HttpExchange&) { return Respond(200, "direct"); });
    HttpTestServer proxy([](const HttpExchange&) {
        return Respond(200, "via proxy", "Content-Type: text/plain\r\n");
    });
    const std::string command =
        "http://localhost:" + std::to_string(target.Port()) + "/p?s=@@SENDER@@";
    Configure("2WayProxy=127.0.0.1:" + std::to_string(proxy.Port()) +
              "\r\nReceiveSMSCommand1=*\t" + command + "\tYes\r\n");
    Drop("GW00000016.in", Message("anything"));
    EXPECT_EQ(Pass(), 1u);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].RequestLine(),
              "GET http://localhost:" + std::to_string(target.Port()) +
                  "/p?s=%2B447700900009 HTTP/1.1");
    EXPECT_TRUE(target.Requests().empty());
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, "via proxy");
}

// A reply is a message from the gateway's own two-way account to the sender; with
// 2WayReplySameServer it goes back over the route that received the message, otherwise the
// routing picks one.
TEST_F(TwoWayHttpTest, RepliesGoBackOverTheReceivingRouteOnlyWhenAsked) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "pong", "Content-Type: text/plain\r\n");
    });
    for (const bool sameServer : {true, false}) {
        SCOPED_TRACE(sameServer);
        Configure(std::string(sameServer ? "2WayReplySameServer=Yes\r\n" : "") +
                  "ReceiveSMSCommand1=PING\t" + Url(server, "/") + "\tYes\r\n");
        Drop(sameServer ? "GW00000017.in" : "GW00000018.in", Message("PING", "+4413"));
        EXPECT_EQ(Pass(), 1u);
        // A reply for a route is queued in that route's own queue directory.
        std::vector<SmsMessage> replies;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(QueueDirectory())) {
            if (entry.is_regular_file() && entry.path().extension() == ".req") {
                files.push_back(entry.path());
                replies.push_back(LoadText(ReadFile(entry.path()).value_or("")));
            }
        }
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].data, "pong");
        EXPECT_EQ(replies[0].recipient, "+4413");
        EXPECT_EQ(replies[0].sender, "12345");
        EXPECT_EQ(replies[0].submitUser, "localsystem-2way");
        EXPECT_EQ(replies[0].submittedBy, "Auto-response to +4413");
        EXPECT_EQ(replies[0].smscRoute, sameServer ? std::string(kRoute) : std::string());
        std::filesystem::remove(files[0]);
    }
}

TEST_F(TwoWayHttpTest, AnAnswerThatIsNotTextIsAnsweredWithItsType) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "<p>hi</p>", "Content-Type: text/html\r\n");
    });
    Configure("ReceiveSMSCommand1=*\t" + Url(server, "/") + "\tYes\r\n");
    Drop("GW00000012.in", Message("hi"));
    EXPECT_EQ(Pass(), 1u);
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data,
              "Command not completed.  Request returned invalid content type:  text/html");
}

TEST_F(TwoWayHttpTest, AnErrorStatusIsRetriedAndSilenceIsRetriedWithoutLimit) {
    HttpTestServer server([](const HttpExchange&) { return Respond(500, "broken"); });
    Configure("RetryMaxAttempts=1\r\nReceiveSMSCommand1=ERR\t" + Url(server, "/") +
              "\tYes\r\nReceiveSMSCommand2=GONE\thttp://127.0.0.1:1/\tYes\r\n");
    const std::string failing = Drop("GW00000013.in", Message("ERR now"));
    const std::string silent = Drop("GW00000014.in", Message("GONE now"));
    EXPECT_EQ(Pass(), 2u);
    EXPECT_EQ(LoadText(ReadFile(failing).value_or("")).retryCount, 1u);
    EXPECT_EQ(LoadText(ReadFile(silent).value_or("")).retryCount, 1u);
    for (int hour = 1; hour <= 3; ++hour) {
        Pass(InboundThreadKind::kMessagesAndSegments, 3600 * hour);
    }
    // At its limit the failing one is given up; the silent one stays, its count at the limit.
    EXPECT_FALSE(msgrelay::testing::Exists(failing));
    EXPECT_EQ(Archived("GW00000013.BAD").size(), 1u);
    ASSERT_TRUE(msgrelay::testing::Exists(silent));
    EXPECT_EQ(LoadText(ReadFile(silent).value_or("")).retryCount, 1u);
    EXPECT_TRUE(Archived("GW00000014.BAD").empty());
    EXPECT_TRUE(Queued().empty());
}

TEST_F(TwoWayHttpTest, AReceiptForAnAccountWithAReceiptUrlIsRequestedThere) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "ok"); });
    Configure("", "[ReceiptURL]\r\nbob=" +
                      Url(server, "/dlr?id=@@RECEIPTMESSAGEID@@&to=@@SENDER@@&t=@@FULLSMS@@") +
                      "\r\n");
    InboundFileFields f = Message("id:GW0000ABCD sub:001 stat:DELIVRD", "+4477");
    f.flags = kSmsIsReceipt | kSmsReceiptDelivered;
    f.receiptMessageId = "GW0000ABCD";
    f.routeToLocalUser = "bob";  // bob has no RECV.FLG: he takes receipts by URL
    Drop("GW00000015.rec", f);
    EXPECT_EQ(Pass(InboundThreadKind::kReceipts), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(),
              "GET /dlr?id=GW0000ABCD&to=%2B4477&t=id%3AGW0000ABCD%20sub%3A001%20stat%3ADELIVRD "
              "HTTP/1.1");
    EXPECT_TRUE(Inbound("*.rec").empty());
}

TEST_F(TwoWayHttpTest, TheThreadKeepsItsConnectionAcrossMessages) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "ok"); });
    Configure("ReceiveSMSCommand1=*\t" + Url(server, "/") + "\r\n");
    for (int i = 0; i < 3; ++i) {
        Drop("GW0000002" + std::to_string(i) + ".in", Message("m"));
    }
    EXPECT_EQ(Pass(), 3u);
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(server.Connections(), 1u);
}

}  // namespace
}  // namespace msgrelay::inbound
