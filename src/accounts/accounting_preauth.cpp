/*
 * Asks the accounting service whether to take a submission and gathers its replies into a
 * PreAuthResult. SMSAccountingPreAuth reads the flags once per call. It then sends one request for
 * all recipients joined by commas, or one request per recipient in order, stopping at the first
 * reply that does not accept. Ask sends each request, and ReadReply turns each reply into a code,
 * one PreAuthAnswer, and changes to the shared result. Later replies overwrite the sender, service
 * type and validity set by earlier ones, and each reply's option changes apply on top of the
 * previous ones.
 */
#include "accounts/accounting_preauth.h"

#include "accounts/accounting_reply.h"
#include "accounts/accounting_route.h"
#include "accounts/accounting_setting_keys.h"
#include "accounts/accounting_transport.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"

namespace msgrelay::accounts {
namespace {

constexpr const char* kSource = "SMSAccountingPreAuth";

struct PreAuthFlags {
    bool perRecipient = false;
    bool mustSetRoutePreAuth = false;
    bool allowChanges = false;
};

PreAuthFlags ReadFlags() {
    const SmsIniBatch batch;
    const auto flag = [](const SettingKey& key) { return IsTrueSetting(GatewaySetting(key)); };
    PreAuthFlags flags;
    // Either route-setting flag also turns on per-recipient mode, so each recipient gets its own
    // reply and route.
    flags.mustSetRoutePreAuth = flag(AccountingKey("SMSAccountingMustSetRoutePreAuth"));
    flags.perRecipient = flags.mustSetRoutePreAuth ||
                         flag(AccountingKey("SMSAccountingMustSetRoute")) ||
                         flag(AccountingKey("SMSAccountingPreAuthPerRecip"));
    flags.allowChanges = flag(AccountingKey("SMSAccountingAllowChanges"));
    return flags;
}

std::string JoinRecipients(const std::vector<std::string>& recipients) {
    // Above 100 recipients the list is empty, and the To parameter is then left out of the URL.
    if (recipients.size() > kAccountingMaxListedRecipients) {
        return {};
    }
    std::string joined;
    for (const std::string& recipient : recipients) {
        // Leading blanks are cut, so " 4477" becomes "4477"; trailing blanks stay.
        const size_t start = recipient.find_first_not_of(" \t\r\n");
        if (!joined.empty()) {
            joined += ',';
        }
        if (start != std::string::npos) {
            joined.append(recipient, start);
        }
    }
    return joined;
}

// MsgCount is always sent, even as "0", because to_string never gives an empty value. No extra
// query is appended.
std::string RequestUrl(const PreAuthRequest& request, const std::string& to, unsigned count) {
    const ContentItems content = ContentQueryItems(request.content);
    const std::vector<QueryItem> items = {
        {"PreAuth", "Yes"},
        {"Type", request.type},
        {"From", request.account},
        {"To", to},
        {"MsgCount", std::to_string(count)},
        {"SubmitIP", request.submitIp},
        {"SMSCRoute", request.requestedRoute},
        {"Sender", request.sender},
        content.binary,
        content.pid,
        content.dcs,
        content.udh,
        {"ServiceType", request.serviceType},
        {"Validity", request.validity},
        content.data,
        {"ReceiptRequested", request.receiptRequested ? "Yes" : ""},
        {"AcctInfo", request.accountInfo},
    };
    return BuildAccountingUrl(Settings()->smsAccountingUrl, items, {},
                              SmppOptionItems(request.smppOptions));
}

// Reads one reply into `answer` and `result`; returns its code.
uint32_t ReadReply(std::string_view body, const PreAuthRequest& request, const PreAuthFlags& flags,
                   PreAuthAnswer& answer, PreAuthResult& result) {
    // A Deny with no code, or with code 0, becomes 88. A non-zero code from the reply wins over
    // the Deny.
    const bool denied = ReplyHas(body, "PreAuth=Deny");
    uint32_t code = ReplyErrorCode(body).value_or(kAccountingAccepted);
    if (code == kAccountingAccepted && denied) {
        code = kAccountingRefused;
    }
    if (code != kAccountingAccepted) {
        const std::optional<std::string> reject = ReplyText(body, "RejectMessage=");
        result.rejectText =
            reject && !reject->empty() ? *reject : "Request rejected by accounting callback";
    }
    answer.routeCharge = ReplyCharge(body);
    answer.userData = ReplyText(body, "UserData=").value_or("");

    // A service that must choose the route is asked for it whatever the caller wanted.
    if (request.wantRoute || flags.mustSetRoutePreAuth) {
        const std::string route = ReplyText(body, "SMSCRoute=").value_or("");
        if (!route.empty()) {
            const AccountingRouteCheck check = CheckAccountingRoute(route);
            if (check.valid) {
                answer.route = route;
            } else {
                DebugLog(kSource, check.problem);
                // An invalid route only turns an accepted reply into error 8. A reply that already
                // refused keeps its own code and reject text.
                if (code == kAccountingAccepted) {
                    code = kAccountingRouteError;
                    result.rejectText = "Accounting callback error - " + check.problem;
                }
            }
        }
    }
    // Under SMSAccountingMustSetRoutePreAuth, an accepted reply without a valid route also fails
    // with 8.
    if (code == kAccountingAccepted && flags.mustSetRoutePreAuth && answer.route.empty()) {
        code = kAccountingRouteError;
        result.rejectText =
            "Accounting callback error - routing information is not available for message";
    }

    if (flags.allowChanges) {
        answer.recipient = ReplyText(body, "To=");
        // Only the fields the reply names overwrite the result, so a later reply without Sender=
        // keeps an earlier reply's sender.
        for (auto [name, field] :
             {std::pair{"Sender=", &result.sender}, std::pair{"ServiceType=", &result.serviceType},
              std::pair{"Validity=", &result.validity}}) {
            if (std::optional<std::string> value = ReplyText(body, name)) {
                *field = std::move(value);
            }
        }
        result.smppOptions = ApplyOptionChanges(result.smppOptions, ReplyOptionItems(body));
    }
    return code;
}

// One request and its reply; returns its code.
uint32_t Ask(const PreAuthRequest& request, const PreAuthFlags& flags, const std::string& to,
             unsigned count, PreAuthResult& result) {
    std::string body;
    std::string error;
    PreAuthAnswer answer;
    uint32_t code;
    // A failed request counts as a refusal (88), with the transport's error appended to the text
    // when it gave one.
    if (!SendAccountingRequest(RequestUrl(request, to, count), body, error)) {
        code = kAccountingRefused;
        result.rejectText = "Error from Accounting Callback";
        if (!error.empty()) {
            result.rejectText += " -- " + error;
        }
        DebugLog(kSource, result.rejectText);
    } else {
        code = ReadReply(body, request, flags, answer, result);
    }
    // The answer is pushed even on failure, so answers holds one entry per request made, the
    // refusing one included.
    result.answers.push_back(std::move(answer));
    return code;
}

}  // namespace

std::string_view PreAuthResult::RouteChargeFor(size_t index) const {
    // In combined mode every index reads the single answer. With no answer, as when no URL is set,
    // the charge is "".
    if (!perRecipient) {
        return answers.empty() ? std::string_view() : std::string_view(answers.front().routeCharge);
    }
    return index < answers.size() ? std::string_view(answers[index].routeCharge)
                                  : std::string_view();
}

uint32_t SMSAccountingPreAuth(const PreAuthRequest& request, PreAuthResult* result) {
    *result = PreAuthResult{};
    // The result starts from the request's options, so the replies' option changes apply on top of
    // them.
    result->smppOptions = request.smppOptions;
    // With no URL the submission is accepted at once, with no answers and perRecipient false.
    if (Settings()->smsAccountingUrl.empty()) {
        return kAccountingAccepted;
    }
    const PreAuthFlags flags = ReadFlags();
    result->perRecipient = flags.perRecipient;
    if (!flags.perRecipient) {
        result->errorCode =
            Ask(request, flags, JoinRecipients(request.recipients), request.messageCount, *result);
        return result->errorCode;
    }
    // Messages are split with integer division: 7 messages over 3 recipients asks for 2 each. The
    // empty case avoids dividing by zero; with no recipients the loop sends nothing and the code
    // stays 0.
    const unsigned each =
        request.recipients.empty()
            ? request.messageCount
            : request.messageCount / static_cast<unsigned>(request.recipients.size());
    // The result holds the code of the last request sent.
    for (const std::string& recipient : request.recipients) {
        result->errorCode = Ask(request, flags, recipient, each, *result);
        if (result->errorCode != kAccountingAccepted) {
            break;
        }
    }
    return result->errorCode;
}

}  // namespace msgrelay::accounts
