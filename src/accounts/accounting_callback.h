// Notifications to the accounting service, one request per event: "SMSSend" after a
// submission from an account was queued, "SMSOut" after a delivery attempt to an SMSC, "SMSIN"
// for an inbound message or receipt (these two only with AccountingExtended, the default).
// Notifications are best effort: a failure is logged and otherwise ignored.
//
// The reply to an "SMSSend" may still choose the route (when UseRouteQueues is off or the
// submission named none), and with SMSAccountingAllowChanges the replies to "SMSSend" and
// "SMSIN" may rewrite recipient, sender, service type, validity and SMPP options; the caller
// applies what the outcome holds. A route the reply names that does not exist, or none at all
// under SMSAccountingMustSetRoute, becomes the invalid-route marker "~~invalid~~", which fails
// the message in routing instead of delivering it elsewhere.
//
// Debug lines go to the debug log under "SMSAccountingCallback".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/accounting_query.h"

namespace msgrelay::accounts {

inline constexpr std::string_view kAccountingSend = "SMSSend";
inline constexpr std::string_view kAccountingOut = "SMSOut";
inline constexpr std::string_view kAccountingIn = "SMSIN";

// Every field may be empty: an empty field is not sent.
struct AccountingEvent {
    std::string type;     // kAccountingSend, kAccountingOut or kAccountingIn
    std::string account;  // the submitting account; for "SMSIN" the receiving user
    std::string recipient;
    std::string submitIp;
    std::string sender;
    AccountingContent content;
    bool receiptRequested = false;
    std::string accountInfo;
    std::string messageId;
    std::string smscMessageId;
    std::string receiptMessageId;
    std::string originalReceiptMessageId;
    std::string smscName;
    std::string status;
    std::string route;
    std::string routeCharge;
    std::string userData;
    std::string smppOptions;
    std::string validity;
    std::string serviceType;
    std::string routeName;
    std::string extraQuery;             // already a query ("a=1&b=2"), appended as it stands
    bool submissionNamedRoute = false;  // "SMSSend": the submitter asked for a route
};

// What the reply asks the caller to change (only the fields it set).
struct AccountingOutcome {
    bool answered = false;             // the service answered the request
    std::optional<std::string> route;  // a valid route, or "~~invalid~~"
    std::optional<std::string> recipient;
    std::optional<std::string> sender;
    std::optional<std::string> serviceType;
    std::optional<std::string> validity;
    std::optional<std::string> smppOptions;  // the whole option string after the changes
};

// Whether an event of `type` is sent at all: never without SMSAccountingURL, and "SMSOut" and
// "SMSIN" only with AccountingExtended. A caller on a busy path asks before it builds the event.
bool AccountingNotifies(std::string_view type);

// Sends the notification (nothing when AccountingNotifies says so).
AccountingOutcome SMSAccountingCallback(const AccountingEvent& event);

// The inbound form: type "SMSIN"; with a route given, its RouteName is sent as the route name.
AccountingOutcome AccountingInboundCallback(AccountingEvent event);

// The outbound form: type "SMSOut"; `statusAndRoute` is a status text, " -- " and the route:
// the text is sent as Status, the route as SMSCName and its RouteName as SMSCRouteName.
AccountingOutcome AccountingOutboundCallback(AccountingEvent event,
                                             std::string_view statusAndRoute);

}  // namespace msgrelay::accounts
