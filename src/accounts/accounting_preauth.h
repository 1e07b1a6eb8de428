// Pre-authorisation by the accounting service: before a submission from an account is
// queued, the service is asked whether to take it (the second of the account gates, between
// the quota check and the credit check). The reply may refuse it with an SMPP command status
// and a text, choose the route, set a charge per recipient, attach user data, and (with
// SMSAccountingAllowChanges) rewrite recipient, sender, service type, validity and SMPP
// options.
//
// With SMSAccountingURL empty every submission is accepted without a request. One request
// covers the whole submission, or one per recipient when SMSAccountingPreAuthPerRecip,
// SMSAccountingMustSetRoute or SMSAccountingMustSetRoutePreAuth is on. Any thread may call;
// each call builds its request in its own buffers.
//
// Debug lines go to the debug log under "SMSAccountingPreAuth".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounting_query.h"

namespace msgrelay::accounts {

// SMPP command statuses the gateway itself gives.
inline constexpr uint32_t kAccountingAccepted = 0;
inline constexpr uint32_t kAccountingRouteError = 8;  // system error: no usable route
inline constexpr uint32_t kAccountingRefused = 0x58;  // throttling error: refused, or no service
// In combined mode the recipients are left out of the request above this count.
inline constexpr size_t kAccountingMaxListedRecipients = 100;

struct PreAuthRequest {
    std::string type = "SMSSend";
    std::string account;
    std::vector<std::string> recipients;
    unsigned messageCount = 0;  // messages of the whole submission (recipients x segments)
    std::string submitIp;
    std::string requestedRoute;
    std::string sender;
    AccountingContent content;
    bool receiptRequested = false;
    std::string accountInfo;
    std::string smppOptions;  // "name=value" items joined by ";"
    std::string serviceType;
    std::string validity;
    bool wantRoute = false;  // the caller takes the route the reply chooses ("SMSCRoute=")
};

// What one reply said for the recipients it covered.
struct PreAuthAnswer {
    std::string route;        // "" when none was chosen (or it was not valid)
    std::string routeCharge;  // digits and "." (credits), "" when none
    std::string userData;
    std::optional<std::string> recipient;  // "To=" with SMSAccountingAllowChanges
};

struct PreAuthResult {
    uint32_t errorCode = kAccountingAccepted;
    std::string rejectText;  // set with a non-zero code
    bool perRecipient = false;
    // One answer per recipient asked, in order (per-recipient mode: up to the one that
    // refused), or one for the whole submission.
    std::vector<PreAuthAnswer> answers;
    // With SMSAccountingAllowChanges: the values the replies set.
    std::optional<std::string> sender;
    std::optional<std::string> serviceType;
    std::optional<std::string> validity;
    std::string smppOptions;  // the message's option string after the replies' changes

    // The charge text the reply gave for recipient `index` ("" when none): its own answer in
    // per-recipient mode, the one answer otherwise.
    std::string_view RouteChargeFor(size_t index) const;
};

// Asks the service about `request` and fills `result`; returns result->errorCode: 0 to accept,
// kAccountingRefused (88) when the service refused without a code or could not be asked
// ("Error from Accounting Callback -- <reason>"), kAccountingRouteError (8) for a route the
// reply named that does not exist, or the code the reply gave.
uint32_t SMSAccountingPreAuth(const PreAuthRequest& request, PreAuthResult* result);

}  // namespace msgrelay::accounts
