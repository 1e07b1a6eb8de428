// SMSAccountingPreAuth against a scripted accounting service: the request's parameters in
// order and escaped, allow / deny / route replies and their codes, one request per recipient,
// changes the reply may make, and the service being down.
#include "accounts/accounting_preauth.h"

#include <gtest/gtest.h>

#include "accounts/accounting_fixture.h"

namespace msgrelay::accounts {
namespace {

using testing::AccountingTest;
using testing::HttpExchange;
using testing::HttpReply;
using testing::QueryItems;
using testing::Respond;

// Builds one recipient, one message and the text "hi". wantRoute is not set, which
// RouteIsReadOnlyWhenWanted relies on.
PreAuthRequest SimpleRequest() {
    PreAuthRequest request;
    request.account = "alice";
    request.recipients = {"+4479001"};
    request.messageCount = 1;
    request.content.data = "hi";
    return request;
}

class PreAuthTest : public AccountingTest {
protected:
    // Results go into the shared result_. The loop in RepliesDecideTheCode expects each call to
    // replace them, because answers has exactly one entry after every case.
    uint32_t Ask(const PreAuthRequest& request) { return SMSAccountingPreAuth(request, &result_); }
    PreAuthResult result_;
};

TEST_F(PreAuthTest, ParametersInOrderAndEscaped) {
    PreAuthRequest request;
    request.account = "alice";
    // The leading blanks of "  +4479002" are removed, and the recipients are joined by ','
    // (escaped as %2C) into one To item.
    request.recipients = {"+4479001", "  +4479002"};
    request.messageCount = 4;
    request.submitIp = "10.0.0.1";
    request.requestedRoute = "SMPP - smsc1:2775";
    request.sender = "Shop & Co";
    // The content is not binary, so no Binary item is sent. DCS 0 is left out. The UTF-8 bytes of
    // the text are escaped one by one, so e-acute becomes %C3%A9.
    request.content = {false, 0x41, 0, "0500030A0201", "Caf\xC3\xA9 & more"};
    request.receiptRequested = true;
    request.accountInfo = "dept=7";
    // Only the items named SMPPOption_ (in any case) are forwarded. Other=2 is dropped.
    request.smppOptions = "SMPPOption_a=1;Other=2;smppoption_b=x y";
    request.serviceType = "CMT";
    request.validity = "1440";
    // On failure the reject text is printed, so the reason can be seen.
    ASSERT_EQ(Ask(request), kAccountingAccepted) << result_.rejectText;

    const auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // PreAuth=Yes is always the first item, straight after the '?'.
    EXPECT_TRUE(requests[0].RequestLine().starts_with("GET /acct.php?PreAuth=Yes&"));
    const std::vector<std::string> expected = {
        "PreAuth=Yes",
        "Type=SMSSend",
        "From=alice",
        "To=%2B4479001%2C%2B4479002",  // leading blanks of each recipient removed
        "MsgCount=4",
        "SubmitIP=10.0.0.1",
        "SMSCRoute=SMPP%20-%20smsc1%3A2775",
        "Sender=Shop%20%26%20Co",
        "PID=41",  // DCS 0 is left out
        "UDH=0500030A0201",
        "ServiceType=CMT",
        "Validity=1440",
        "Text=Caf%C3%A9%20%26%20more",
        "ReceiptRequested=Yes",
        "AcctInfo=dept%3D7",
        "SMPPOption_a=1",
        "smppoption_b=x%20y",
    };
    EXPECT_EQ(QueryItems(requests[0]), expected);
}

// With 101 recipients, no To item is sent at all. MsgCount moves up to index 3, after PreAuth,
// Type and From.
TEST_F(PreAuthTest, OverAHundredRecipientsAreNotListed) {
    PreAuthRequest request = SimpleRequest();
    request.recipients.assign(101, "+4479001");
    request.messageCount = 101;
    ASSERT_EQ(Ask(request), kAccountingAccepted);
    const std::vector<std::string> items = QueryItems(service_.Requests().at(0));
    EXPECT_EQ(items.at(3), "MsgCount=101");
    for (const std::string& item : items) {
        EXPECT_FALSE(item.starts_with("To=")) << item;
    }
}

// Each case gives the reply, the expected code and answer fields, and the reject text. The reject
// text is checked only for a non-zero code.
TEST_F(PreAuthTest, RepliesDecideTheCode) {
    struct Case {
        const char* reply;
        uint32_t code;
        const char* rejectText;  // with a non-zero code
        const char* route;
        const char* charge;
        const char* userData;
    };
    const Case cases[] = {
        {"", 0, "", "", "", ""},
        {"PreAuth=Allow\r\nRouteCharge=2.5\r\nUserData=ref 7  \r\n", 0, "", "", "2.5", "ref 7"},
        {"PreAuth=Deny", 88, "Request rejected by accounting callback", "", "", ""},
        {"PreAuth=Deny\r\nRejectMessage=Out of credit<br>", 88, "Out of credit", "", "", ""},
        {"SMPPErrorCode=0x45\r\nRejectMessage=Barred", 69, "Barred", "", "", ""},
        {"SMPPErrorCode=0x0A", 10, "Request rejected by accounting callback", "", "", ""},
        {"SMPPErrorCode=0\r\nPreAuth=Deny", 88, "Request rejected by accounting callback", "", "",
         ""},
        {"SMSCRoute=Route One\r\nRouteCharge=3", 0, "", "Route One", "3", ""},
        {"SMSCRoute=smpp - SMSC1:2775", 0, "", "smpp - SMSC1:2775", "", ""},
        {"SMSCRoute=localuser:bob", 0, "", "localuser:bob", "", ""},
        {"SMSCRoute=Nowhere", 8, "Accounting callback error - Unknown smscRoute=Nowhere", "", "",
         ""},
        {"SMSCRoute=localuser:carol", 8,
         "Accounting callback error - localuser:carol does not receive messages", "", "", ""},
        {"SMSCRoute=localuser:../bob", 8,
         "Accounting callback error - localuser:../bob does not receive messages", "", "", ""},
        {"SMPPErrorCode=69\r\nSMSCRoute=Nowhere", 69, "Request rejected by accounting callback", "",
         "", ""},
    };
    PreAuthRequest request = SimpleRequest();
    // The route in a reply is read and checked only when wantRoute is set.
    request.wantRoute = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        service_.Answer(c.reply);
        EXPECT_EQ(Ask(request), c.code);
        EXPECT_EQ(result_.errorCode, c.code);
        if (c.code != 0) {
            EXPECT_EQ(result_.rejectText, c.rejectText);
        }
        ASSERT_EQ(result_.answers.size(), 1u);
        EXPECT_EQ(result_.answers[0].route, c.route);
        EXPECT_EQ(result_.answers[0].routeCharge, c.charge);
        EXPECT_EQ(result_.answers[0].userData, c.userData);
        EXPECT_EQ(result_.RouteChargeFor(0), c.charge);
    }
}

// Without wantRoute, even an unknown route is ignored and the request is accepted.
TEST_F(PreAuthTest, RouteIsReadOnlyWhenWanted) {
    service_.Answer("SMSCRoute=Nowhere");
    ASSERT_EQ(Ask(SimpleRequest()), kAccountingAccepted);
    EXPECT_EQ(result_.answers.at(0).route, "");
}

// With SMSAccountingPreAuthPerRecip=Yes, each recipient gets its own request, and the message
// count is divided among them: 6 over 2 recipients gives MsgCount=3. The answers are kept in
// recipient order.
TEST_F(PreAuthTest, OneRequestPerRecipientUntilTheFirstRefusal) {
    service_.Answer([](const HttpExchange& request) {
        const std::string line = request.RequestLine();
        if (line.find("To=%2B2") != std::string::npos) {
            return Respond(200, "RouteCharge=2\r\nSMSCRoute=Route One");
        }
        if (line.find("To=%2B3") != std::string::npos) {
            return Respond(200, "PreAuth=Deny\r\nRejectMessage=No third");
        }
        return Respond(200, "RouteCharge=1");
    });
    Settings("SMSAccountingPreAuthPerRecip=Yes\r\n");
    PreAuthRequest request = SimpleRequest();
    request.recipients = {"+1", "+2"};
    request.messageCount = 6;
    request.wantRoute = true;
    ASSERT_EQ(Ask(request), kAccountingAccepted) << result_.rejectText;
    auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Index 3 is To and index 4 is MsgCount, after PreAuth, Type and From.
    EXPECT_EQ(QueryItems(requests[0]).at(3), "To=%2B1");
    EXPECT_EQ(QueryItems(requests[0]).at(4), "MsgCount=3");
    EXPECT_EQ(QueryItems(requests[1]).at(3), "To=%2B2");
    ASSERT_EQ(result_.answers.size(), 2u);
    EXPECT_EQ(result_.RouteChargeFor(0), "1");
    EXPECT_EQ(result_.RouteChargeFor(1), "2");
    EXPECT_EQ(result_.answers[0].route, "");
    EXPECT_EQ(result_.answers[1].route, "Route One");

    // +1 is asked and +3 is refused, so +2 is never asked. That adds two requests to the earlier
    // two, and answers holds the two recipients asked.
    request.recipients = {"+1", "+3", "+2"};
    EXPECT_EQ(Ask(request), kAccountingRefused);
    EXPECT_EQ(result_.rejectText, "No third");
    EXPECT_EQ(result_.answers.size(), 2u);
    EXPECT_EQ(service_.Requests().size(), 4u);  // the third recipient is never asked about
}

// With SMSAccountingMustSetRoutePreAuth=Yes, the route is read even though SimpleRequest leaves
// wantRoute unset. A reply without SMSCRoute gives kAccountingRouteError.
TEST_F(PreAuthTest, ServiceMustChooseTheRouteWhenSetSo) {
    Settings("SMSAccountingMustSetRoutePreAuth=Yes\r\n");
    service_.Answer("RouteCharge=1");
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingRouteError);
    EXPECT_EQ(result_.rejectText,
              "Accounting callback error - routing information is not available for message");
    service_.Answer("SMSCRoute=Route One");
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingAccepted);
    EXPECT_EQ(result_.answers.at(0).route, "Route One");
}

// Without SMSAccountingAllowChanges, nothing is rewritten and the options stay as sent. With it
// set, an empty SMPPOption_a removes that option and SMPPOption_z is added, leaving
// "Other=2;SMPPOption_z=5".
TEST_F(PreAuthTest, RepliesRewriteTheMessageOnlyWhenAllowed) {
    service_.Answer(
        "To=+111\r\nSender=NewSender\r\nServiceType=WAP\r\nValidity=60\r\n"
        "SMPPOption_a=\r\nSMPPOption_z=5\r\n");
    PreAuthRequest request = SimpleRequest();
    request.smppOptions = "SMPPOption_a=1;Other=2";
    ASSERT_EQ(Ask(request), kAccountingAccepted);
    EXPECT_FALSE(result_.answers.at(0).recipient.has_value());
    EXPECT_FALSE(result_.sender.has_value());
    EXPECT_EQ(result_.smppOptions, "SMPPOption_a=1;Other=2");

    Settings("SMSAccountingAllowChanges=Yes\r\n");
    ASSERT_EQ(Ask(request), kAccountingAccepted);
    EXPECT_EQ(result_.answers.at(0).recipient, "+111");
    EXPECT_EQ(result_.sender, "NewSender");
    EXPECT_EQ(result_.serviceType, "WAP");
    EXPECT_EQ(result_.validity, "60");
    EXPECT_EQ(result_.smppOptions, "Other=2;SMPPOption_z=5");
}

// Without an SMSAccountingURL, the request is accepted and nothing is sent.
TEST_F(PreAuthTest, NoServiceConfiguredAcceptsWithoutAsking) {
    home_.SetIni("[SMSGW]\r\n");
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingAccepted);
    EXPECT_TRUE(service_.Requests().empty());
}

// Unlike the event callbacks, PreAuth refuses when the service fails. The reject text names the
// host, or the HTTP status for a 500.
TEST_F(PreAuthTest, UnreachableServiceRefusesWithThrottling) {
    Settings("", "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/acct.php");
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingRefused);
    EXPECT_EQ(result_.rejectText,
              "Error from Accounting Callback -- HTTP Connection failed for 127.0.0.1");

    Settings("");
    service_.Answer([](const HttpExchange&) { return Respond(500, "broken"); });
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingRefused);
    EXPECT_EQ(result_.rejectText, "Error from Accounting Callback -- HTTP Response Error Code 500");
}

TEST_F(PreAuthTest, ServiceThatDropsRequestsGetsEachOnceAndNothingLater) {
    // The service takes requests but answers none of them.
    std::atomic<bool> answering{true};
    // answering is atomic because the handler runs on the test server's thread. An empty reply
    // with kClose closes the connection without an answer.
    service_.Answer([&](const HttpExchange&) {
        HttpReply reply = answering ? Respond(200, "PreAuth=Allow") : HttpReply{};
        if (!answering) {
            reply.then = HttpReply::Then::kClose;
        }
        return reply;
    });
    // With AccountingKeepAlive=No, no connection is reused, so each refused ask sends exactly one
    // request: three asks give three requests, and the accepted one makes four.
    Settings("AccountingKeepAlive=No\r\n");
    answering = false;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Ask(SimpleRequest()), kAccountingRefused);
        EXPECT_EQ(
            result_.rejectText,
            "Error from Accounting Callback -- HTTP timeout error or invalid server response");
    }
    EXPECT_EQ(service_.Requests().size(), 3u);
    answering = true;
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingAccepted);
    EXPECT_EQ(service_.Requests().size(), 4u);

    // With kept connections, a request on one the service dropped is sent once more on a new
    // connection, and never again after that.
    Settings("");
    // The counts run 4, then 5 for the accepted ask, then 7: the refused ask goes once on the
    // pooled connection and once more on a new one. The next accepted ask makes 8, so nothing
    // extra is sent later.
    ASSERT_EQ(Ask(SimpleRequest()), kAccountingAccepted);  // leaves a connection in the pool
    answering = false;
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingRefused);
    EXPECT_EQ(service_.Requests().size(), 7u);
    answering = true;
    EXPECT_EQ(Ask(SimpleRequest()), kAccountingAccepted);
    EXPECT_EQ(service_.Requests().size(), 8u);
}

}  // namespace
}  // namespace msgrelay::accounts
