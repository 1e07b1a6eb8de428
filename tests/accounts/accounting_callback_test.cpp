// SMSAccountingCallback and its inbound and outbound forms against a scripted accounting
// service: parameters in order and escaped, which events are sent, the route an "SMSSend"
// reply chooses, the changes replies may make, and a service that is down.
#include "accounts/accounting_callback.h"

#include <gtest/gtest.h>

#include "accounts/accounting_fixture.h"
#include "routing/route_list.h"

namespace msgrelay::accounts {
namespace {

using testing::AccountingTest;
using testing::QueryItems;

// Builds the smallest send event: account alice, one recipient and the text "hi". Later tests
// start from it and change only the fields they need.
AccountingEvent SendEvent() {
    AccountingEvent event;
    event.type = std::string(kAccountingSend);
    event.account = "alice";
    event.recipient = "+4479001";
    event.content.data = "hi";
    return event;
}

using CallbackTest = AccountingTest;

// Every field is set, so the whole query order can be checked. The expected list shows that the
// callback fixes the order of the items, not the order the fields were assigned in.
TEST_F(CallbackTest, ParametersInOrderAndEscaped) {
    AccountingEvent event;
    event.type = std::string(kAccountingSend);
    event.account = "alice";
    event.recipient = "+4479001";
    event.messageId = "GW123";
    event.submitIp = "10.0.0.1";
    event.sender = "Shop";
    // The content fields are, in order: binary flag, PID, DCS, UDH, data. With DCS F5 the data
    // stays binary, so it goes out as Binary=1 and Data=C0FFEE instead of as Text.
    event.content = {true, 0x7F, 0xF5, "050003", "C0FFEE"};
    event.serviceType = "CMT";
    event.validity = "60";
    event.receiptRequested = true;
    event.routeName = "Route One";
    event.route = "SMPP - smsc1:2775";
    event.smscMessageId = "abc";
    event.receiptMessageId = "r1";
    event.originalReceiptMessageId = "r0";
    event.smscName = "smsc1";
    event.status = "OK #1";
    event.accountInfo = "x";
    event.routeCharge = "1.5";
    event.userData = "u d";
    // The extra query text is split at '&' and each value is escaped, so "b=x y" becomes
    // "b=x%20y". These items come after UserData and before the SMPP option items.
    event.extraQuery = "Extra=1&b=x y";
    event.smppOptions = "SMPPOption_a=1";
    SMSAccountingCallback(event);

    // Values are percent-escaped: '+' becomes %2B, ' ' becomes %20, ':' becomes %3A and '#'
    // becomes %23. Digits, letters and '.' stay as they are, as in "RouteCharge=1.5".
    const std::vector<std::string> expected = {
        "Type=SMSSend",
        "From=alice",
        "To=%2B4479001",
        "MessageID=GW123",
        "SubmitIP=10.0.0.1",
        "Sender=Shop",
        "Binary=1",
        "PID=7F",
        "DCS=F5",
        "UDH=050003",
        "ServiceType=CMT",
        "Validity=60",
        "Data=C0FFEE",
        "ReceiptRequested=Yes",
        "SMSCRouteName=Route%20One",
        "SMSCRoute=SMPP%20-%20smsc1%3A2775",
        "SMSCMsgId=abc",
        "SMSCReceiptMsgId=r1",
        "SMSCReceiptMsgIdOrig=r0",
        "SMSCName=smsc1",
        "Status=OK%20%231",
        "AcctInfo=x",
        "RouteCharge=1.5",
        "UserData=u%20d",
        "Extra=1",
        "b=x%20y",
        "SMPPOption_a=1",
    };
    // QueryItems returns the items still escaped, so this compares the exact bytes sent in the
    // only request.
    EXPECT_EQ(QueryItems(service_.Requests().at(0)), expected);
}

// The inbound form sends Type=SMSIN with the account as ReceiptUser. Its SMSCRouteName "Route One"
// is looked up from the route id in the fixture's INI section.
TEST_F(CallbackTest, InboundAndOutboundForms) {
    AccountingEvent in;
    in.account = "bob";
    in.sender = "+4479002";
    in.route = "SMPP - smsc1:2775";
    in.content.data = "reply";
    AccountingInboundCallback(in);
    AccountingEvent out = SendEvent();
    // The outbound status is split at " -- ". "Delivered" becomes Status, and "SMPP - smsc1:2775"
    // becomes SMSCName and, through the INI, SMSCRouteName. SendEvent itself sets no route.
    AccountingOutboundCallback(out, "Delivered -- SMPP - smsc1:2775");

    const auto requests = service_.Requests();
    // Checking the count first keeps requests[1] from being read when fewer requests were made.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(QueryItems(requests[0]),
              (std::vector<std::string>{"Type=SMSIN", "ReceiptUser=bob", "Sender=%2B4479002",
                                        "Text=reply", "SMSCRouteName=Route%20One",
                                        "SMSCRoute=SMPP%20-%20smsc1%3A2775"}));
    EXPECT_EQ(QueryItems(requests[1]),
              (std::vector<std::string>{"Type=SMSOut", "From=alice", "To=%2B4479001", "Text=hi",
                                        "SMSCRouteName=Route%20One",
                                        "SMSCName=SMPP%20-%20smsc1%3A2775", "Status=Delivered"}));
}

// With AccountingExtended=No, the inbound and outbound events send nothing, but SMSSend is still
// sent. The other tests leave the key out and do get those events.
TEST_F(CallbackTest, ExtendedEventsOnlyWithAccountingExtended) {
    Settings("AccountingExtended=No\r\n");
    AccountingInboundCallback(SendEvent());
    AccountingOutboundCallback(SendEvent(), "Delivered -- SMPP - smsc1:2775");
    EXPECT_TRUE(service_.Requests().empty());
    SMSAccountingCallback(SendEvent());
    ASSERT_EQ(service_.Requests().size(), 1u);
    EXPECT_EQ(QueryItems(service_.Requests()[0]).at(0), "Type=SMSSend");

    // An INI with only an empty [SMSGW] has no SMSAccountingURL, so the count stays at one.
    home_.SetIni("[SMSGW]\r\n");  // no service at all: nothing is sent
    SMSAccountingCallback(SendEvent());
    EXPECT_EQ(service_.Requests().size(), 1u);
}

// In each case, route holds the outcome's route. nullopt leaves the event's route as it is.
// kInvalidRouteMarker means the reply named a route that cannot be used, or, with
// SMSAccountingMustSetRoute=Yes, named none at all.
TEST_F(CallbackTest, SendRepliesChooseTheRoute) {
    struct Case {
        const char* settings;
        const char* reply;
        bool namedRoute;
        std::optional<std::string> route;
    };
    const std::string invalid(kInvalidRouteMarker);
    const Case cases[] = {
        {"", "SMSCRoute=Route One", false, "Route One"},
        {"", "SMSCRoute=localuser:bob", false, "localuser:bob"},
        {"", "SMSCRoute=Nowhere", false, invalid},
        {"", "SMSCRoute=localuser:carol", false, invalid},
        {"", "RouteCharge=1", false, std::nullopt},
        {"SMSAccountingMustSetRoute=Yes\r\n", "RouteCharge=1", false, invalid},
        // With route queues, a route the submitter named stays.
        {"", "SMSCRoute=Route One", true, std::nullopt},
        {"UseRouteQueues=No\r\n", "SMSCRoute=Route One", true, "Route One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.reply);
        // Settings rewrites the whole INI, so a line from an earlier case never carries into the
        // next one.
        Settings(c.settings);
        service_.Answer(c.reply);
        AccountingEvent event = SendEvent();
        event.submissionNamedRoute = c.namedRoute;
        const AccountingOutcome outcome = SMSAccountingCallback(event);
        // Every case gets a 200 reply, so answered is true even when the route is refused.
        EXPECT_TRUE(outcome.answered);
        EXPECT_EQ(outcome.route, c.route);
    }
    // Other events never take a route from the reply.
    Settings("SMSAccountingMustSetRoute=Yes\r\n");
    service_.Answer("SMSCRoute=Nowhere");
    EXPECT_FALSE(AccountingOutboundCallback(SendEvent(), "Failed -- x").route.has_value());
    EXPECT_FALSE(AccountingInboundCallback(SendEvent()).route.has_value());
}

// The first reply is read without SMSAccountingAllowChanges, so no recipient comes back. With it
// set, send and inbound events take To, Sender, ServiceType and Validity.
TEST_F(CallbackTest, ChangesApplyToSendAndInboundEventsWhenAllowed) {
    service_.Answer("To=+9\r\nSender=S2\r\nServiceType=T\r\nValidity=5\r\nSMPPOption_b=2\r\n");
    AccountingEvent event = SendEvent();
    event.smppOptions = "SMPPOption_a=1";
    EXPECT_FALSE(SMSAccountingCallback(event).recipient.has_value());

    Settings("SMSAccountingAllowChanges=Yes\r\n");
    for (const bool inbound : {false, true}) {
        const AccountingOutcome outcome =
            inbound ? AccountingInboundCallback(event) : SMSAccountingCallback(event);
        EXPECT_EQ(outcome.recipient, "+9");
        EXPECT_EQ(outcome.sender, "S2");
        EXPECT_EQ(outcome.serviceType, "T");
        EXPECT_EQ(outcome.validity, "5");
        // The reply's option is added after the event's own option, joined by ';'.
        EXPECT_EQ(outcome.smppOptions, "SMPPOption_a=1;SMPPOption_b=2");
    }
    // Outbound events take no changes even when changes are allowed.
    EXPECT_FALSE(AccountingOutboundCallback(event, "Delivered -- x").recipient.has_value());
}

// ClosedPort gives a loopback port nothing listens on, so the connection fails. The callback still
// returns, with answered false and no route. PreAuth refuses in the same situation.
TEST_F(CallbackTest, ServiceDownIsLoggedAndIgnored) {
    Settings("", "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/acct.php");
    const AccountingOutcome outcome = SMSAccountingCallback(SendEvent());
    EXPECT_FALSE(outcome.answered);
    EXPECT_FALSE(outcome.route.has_value());
}

}  // namespace
}  // namespace msgrelay::accounts
