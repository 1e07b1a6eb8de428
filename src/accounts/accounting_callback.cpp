/*
 * Builds and sends the accounting service's notifications and turns each reply into an
 * AccountingOutcome. The inbound and outbound forms set the type and derive the route name, then
 * call SMSAccountingCallback. That function first asks AccountingNotifies, then sends one request
 * built by RequestUrl. Only when the service answers does it read the route (ReadRoute) and the
 * changes (ReadChanges), as the flags it reads on each call allow. A failed request returns an
 * empty outcome with answered false.
 */
#include "accounts/accounting_callback.h"

#include <vector>

#include "accounts/accounting_reply.h"
#include "accounts/accounting_route.h"
#include "accounts/accounting_setting_keys.h"
#include "accounts/accounting_transport.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay::accounts {
namespace {

constexpr const char* kSource = "SMSAccountingCallback";

// Every event field goes into the list, and BuildAccountingUrl drops the empty ones:
// ReceiptRequested appears only as "Yes", and an event with no route sends no SMSCRoute.
std::string RequestUrl(const AccountingEvent& event) {
    const ContentItems content = ContentQueryItems(event.content);
    // An inbound event sends the account under the name ReceiptUser instead of From.
    const bool inbound = event.type == kAccountingIn;
    const std::vector<QueryItem> items = {
        {"Type", event.type},
        {inbound ? "ReceiptUser" : "From", event.account},
        {"To", event.recipient},
        {"MessageID", event.messageId},
        {"SubmitIP", event.submitIp},
        {"Sender", event.sender},
        content.binary,
        content.pid,
        content.dcs,
        content.udh,
        {"ServiceType", event.serviceType},
        {"Validity", event.validity},
        content.data,
        {"ReceiptRequested", event.receiptRequested ? "Yes" : ""},
        {"SMSCRouteName", event.routeName},
        {"SMSCRoute", event.route},
        {"SMSCMsgId", event.smscMessageId},
        {"SMSCReceiptMsgId", event.receiptMessageId},
        {"SMSCReceiptMsgIdOrig", event.originalReceiptMessageId},
        {"SMSCName", event.smscName},
        {"Status", event.status},
        {"AcctInfo", event.accountInfo},
        {"RouteCharge", event.routeCharge},
        {"UserData", event.userData},
    };
    return BuildAccountingUrl(Settings()->smsAccountingUrl, items, event.extraQuery,
                              SmppOptionItems(event.smppOptions));
}

// The route the reply to an "SMSSend" chooses.
void ReadRoute(std::string_view body, bool mustSetRoute, AccountingOutcome& outcome) {
    // A reply with no SMSCRoute= reads as an empty route.
    const std::string route = ReplyText(body, "SMSCRoute=").value_or("");
    if (!route.empty()) {
        const AccountingRouteCheck check = CheckAccountingRoute(route);
        if (check.valid) {
            outcome.route = route;
            return;
        }
        // A named route that fails the check is logged and marked invalid whatever mustSetRoute
        // says, so the message fails instead of going to a route the reply did not name.
        DebugLog(kSource, check.problem);
        outcome.route = std::string(kInvalidRouteMarker);
        return;
    }
    // With no route at all, it is marked invalid only under SMSAccountingMustSetRoute; otherwise
    // outcome.route stays unset and the caller keeps its own routing.
    if (mustSetRoute) {
        DebugLog(kSource, "Invalid routing information from accounting callback");
        outcome.route = std::string(kInvalidRouteMarker);
    }
}

void ReadChanges(std::string_view body, const AccountingEvent& event, AccountingOutcome& outcome) {
    outcome.recipient = ReplyText(body, "To=");
    outcome.sender = ReplyText(body, "Sender=");
    outcome.serviceType = ReplyText(body, "ServiceType=");
    outcome.validity = ReplyText(body, "Validity=");
    const auto options = ReplyOptionItems(body);
    // Options are rebuilt from the event's option string only when the reply lists some, so a
    // reply without any leaves outcome.smppOptions unset.
    if (!options.empty()) {
        outcome.smppOptions = ApplyOptionChanges(event.smppOptions, options);
    }
}

}  // namespace

bool AccountingNotifies(std::string_view type) {
    const auto settings = Settings();
    if (settings->smsAccountingUrl.empty()) {
        return false;
    }
    // Any type other than SMSOut and SMSIN, such as SMSSend, is sent whenever a URL is configured.
    const bool extendedType = type == kAccountingOut || type == kAccountingIn;
    return !extendedType || settings->accountingExtended;
}

AccountingOutcome SMSAccountingCallback(const AccountingEvent& event) {
    AccountingOutcome outcome;
    if (!AccountingNotifies(event.type)) {
        return outcome;
    }
    const auto settings = Settings();
    std::string body;
    std::string error;
    if (!SendAccountingRequest(RequestUrl(event), body, error)) {
        DebugLog(kSource, "Error from Accounting Callback -- " + error);
        return outcome;
    }
    outcome.answered = true;

    bool mustSetRoute = false;
    bool allowChanges = false;
    {
        const SmsIniBatch batch;
        mustSetRoute = IsTrueSetting(GatewaySetting(AccountingKey("SMSAccountingMustSetRoute")));
        allowChanges = IsTrueSetting(GatewaySetting(AccountingKey("SMSAccountingAllowChanges")));
    }
    // The reply chooses the route only for SMSSend, and then only when route queues are off or the
    // submitter named no route.
    if (event.type == kAccountingSend &&
        (!settings->useRouteQueues || !event.submissionNamedRoute)) {
        ReadRoute(body, mustSetRoute, outcome);
    }
    if (allowChanges && (event.type == kAccountingSend || event.type == kAccountingIn)) {
        ReadChanges(body, event, outcome);
    }
    return outcome;
}

AccountingOutcome AccountingInboundCallback(AccountingEvent event) {
    event.type = std::string(kAccountingIn);
    if (!event.route.empty()) {
        event.routeName = RouteKey(event.route, RoutingKey("RouteName"), kRouteNameSize);
    }
    return SMSAccountingCallback(event);
}

AccountingOutcome AccountingOutboundCallback(AccountingEvent event,
                                             std::string_view statusAndRoute) {
    event.type = std::string(kAccountingOut);
    constexpr std::string_view kSeparator = " -- ";
    // For example, "Delivered -- RouteA" gives Status "Delivered" and SMSCName "RouteA". With no
    // separator, the whole text is the status (substr up to npos) and no SMSC name is set. An
    // empty route after the separator sets no route name.
    const size_t separator = statusAndRoute.find(kSeparator);
    event.status = std::string(statusAndRoute.substr(0, separator));
    if (separator != std::string_view::npos) {
        event.smscName = std::string(statusAndRoute.substr(separator + kSeparator.size()));
        if (!event.smscName.empty()) {
            event.routeName = RouteKey(event.smscName, RoutingKey("RouteName"), kRouteNameSize);
        }
    }
    return SMSAccountingCallback(event);
}

}  // namespace msgrelay::accounts
