/*
 * Handles the "/PROVISION" HTTP request once the administrator is admitted. The Type parameter
 * picks SDKLink, SMS account or MMS handset handling. Each branch reads its own parameters through
 * Parameters and calls the provisioning functions, and Answer writes the plain-text "OK" or
 * "ERROR" reply. Handset modify and delete may instead be answered with a 401 challenge from
 * PassesGuard, and then no provisioning reply follows. Account modify and delete clear the web
 * server's login cache after they run.
 */
#include "admin/provisioning_handler.h"

#include <cstdlib>
#include <string>

#include "accounts/credit_amounts.h"
#include "admin/admin_answers.h"
#include "admin/admin_password.h"
#include "admin/admission.h"
#include "admin/provisioning_accounts.h"
#include "admin/provisioning_handsets.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "core/text_case.h"
#include "routing/setting_keys.h"
#include "servers/http/request_parameters.h"
#include "servers/http/web_login.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessProvisionRequest";

// The parameters' capacities, less the terminator.
constexpr size_t kWord = 100;
constexpr size_t kFlag = 20;
constexpr size_t kRestricted = 50;
constexpr size_t kThrottle = 9;
constexpr size_t kWebOptions = 1023;
constexpr size_t kRecipientAddresses = 32783;
constexpr size_t kAddress = 99;
constexpr size_t kPort = 49;

constexpr std::string_view kAnswerHead =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n\r\n";

void Answer(http::RequestContext& context, const ProvisionResult& result) {
    // The Expires and no-cache headers in kAnswerHead keep caches from storing an answer that
    // reports a changing state.
    std::string answer(kAnswerHead);
    if (!result.ok) {
        // The text may hold a name from the request: no line of it may end the answer early.
        std::string error = result.error;
        for (char& c : error) {
            if (static_cast<unsigned char>(c) < ' ') {
                c = '?';
            }
        }
        DebugLogF(kSource, "ERROR %s", error.c_str());
        answer += "ERROR\r\n" + error + "\r\n";
    } else {
        answer += "OK\r\n";
        if (result.balance) {
            // The balance is held in milli-credits, and FormatCredits turns it into the text after
            // "Credits=".
            answer += "Credits=" + accounts::FormatCredits(*result.balance) + "\r\n";
        }
    }
    SendAdminResponse(context, answer);
}

ProvisionResult Error(std::string text) {
    ProvisionResult result;
    result.error = std::move(text);
    return result;
}

class Parameters {
public:
    // Wraps the request's parameters once. Each accessor reads a named parameter cut to the
    // capacity its caller passes.
    explicit Parameters(const http::HttpRequest& request) : all_(request.text) {}

    std::optional<std::string> Text(std::string_view name, size_t maxLength) const {
        return all_.Get(name, maxLength);
    }
    std::optional<bool> YesNo(std::string_view name) const {
        const auto value = all_.Get(name, kFlag);
        if (!value) {
            return std::nullopt;
        }
        // Any value IsTrueSetting does not accept counts as false, so an unrecognised word
        // switches a flag off rather than leaving it alone.
        return IsTrueSetting(*value);
    }
    // A decimal quota. nullopt when absent; a text that is not a number counts as absent too,
    // so a typing error never sets a quota of 0 (the default).
    std::optional<int32_t> Number(std::string_view name) const {
        const auto value = all_.Get(name, kFlag);
        if (!value || value->empty()) {
            return std::nullopt;
        }
        char* end = nullptr;
        const long number = std::strtol(value->c_str(), &end, 10);
        // The end check refuses "12abc", and the range check refuses "-5" and anything above
        // INT32_MAX.
        if (*end != '\0' || number < 0 || number > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<int32_t>(number);
    }

private:
    http::RequestParameters all_;
};

// The two quotas change together, or both return to the default.
void ReadLimits(const Parameters& p, std::optional<int32_t>* perDay,
                std::optional<int32_t>* perMonth) {
    const auto day = p.Number("MessageLimitPerDay");
    const auto month = p.Number("MessageLimitPerMonth");
    // Only both numbers together set the quotas. A request that gives only MessageLimitPerDay
    // leaves both unchanged.
    if (day && month) {
        *perDay = day;
        *perMonth = month;
    }
    // This runs after the numbers, so MessageLimitDefault=Yes wins over them and sets both quotas
    // to 0.
    if (p.YesNo("MessageLimitDefault").value_or(false)) {
        *perDay = 0;
        *perMonth = 0;
    }
}

// The account fields a request gives.
AccountFields ReadAccountFields(const Parameters& p) {
    AccountFields fields;
    fields.password = p.Text("Password", kWord);
    fields.fullName = p.Text("FullName", kWord);
    fields.web = p.YesNo("EnableWebLogin");
    fields.smpp = p.YesNo("EnableSmppLogin");
    fields.smtp = p.YesNo("EnableSmtpLogin");
    fields.receives = p.YesNo("ReceiveEnabled");
    fields.administrator = p.YesNo("AdminEnabled");
    fields.forcedSenders = p.Text("ForcedSenderAddress", kFlag);
    fields.restrictedAddresses = p.Text("RestrictIPAddress", kRestricted);
    fields.throttleSpeed = p.Text("ThrottleSpeed", kThrottle);
    // Any WebOptions word given is mapped, so an unknown word sets web options to 0 rather than
    // leaving them untouched.
    if (const auto word = p.Text("WebOptions", kWebOptions)) {
        fields.webOptions = WebOptionsCode(*word);
    }
    fields.recipientAddresses = p.Text("RecipientAddresses", kRecipientAddresses);
    fields.creditBalance = p.YesNo("EnableCreditBalance");
    if (const auto credits = p.Text("CreditsToAdd", kFlag); credits && !credits->empty()) {
        // An empty CreditsToAdd counts as absent. Any other text is parsed into milli-credits by
        // ParseCredits.
        fields.creditsToAdd = accounts::ParseCredits(*credits);
    }
    ReadLimits(p, &fields.limitPerDay, &fields.limitPerMonth);
    return fields;
}

ProvisionResult SmsRequest(const Parameters& p) {
    // Name takes precedence. UserName is read only when Name is absent or empty.
    std::string name = p.Text("Name", kWord).value_or("");
    if (name.empty()) {
        name = p.Text("UserName", kWord).value_or("");
    }
    if (name.empty()) {
        return Error("No UserName specified");
    }
    const std::string action = p.Text("AdminAction", kWord).value_or("");
    // Action words are compared without regard to case, so "add" and "ADD" both create an account.
    if (EqualNoCaseAscii(action, "Add")) {
        return ProvisionAddAccount(name, ReadAccountFields(p));
    }
    // A changed or deleted account logs in with what it has now from the next request on, not
    // with what the web server remembered of its last login.
    if (EqualNoCaseAscii(action, "Modify")) {
        ProvisionResult result = ProvisionModifyAccount(name, ReadAccountFields(p));
        // The cache is cleared whether the modify succeeded or not.
        http::ClearWebLoginCache();
        return result;
    }
    if (EqualNoCaseAscii(action, "Delete")) {
        ProvisionResult result = ProvisionDeleteAccount(name);
        http::ClearWebLoginCache();
        return result;
    }
    if (EqualNoCaseAscii(action, "CreditCheck")) {
        return ProvisionCreditCheck(name);
    }
    return Error("Unsupported request (invalid or missing AdminAction)");
}

HandsetFields ReadHandsetFields(const Parameters& p) {
    HandsetFields fields;
    fields.alias = p.Text("Name", kWord);
    // Unlike SmsRequest, an empty Name still counts as given here, because only an absent Name
    // falls back to UserName.
    if (!fields.alias) {
        fields.alias = p.Text("UserName", kWord);
    }
    fields.password = p.Text("Password", kWord);
    fields.fullName = p.Text("FullName", kWord);
    ReadLimits(p, &fields.limitPerDay, &fields.limitPerMonth);
    return fields;
}

// A handset change that AdminPasswordModify (or ...Delete) guards needs the request's own
// password to be that one. False (after the challenge of `realm` is sent) when it is not.
bool PassesGuard(http::RequestContext& context, const std::string& guardHash,
                 std::string_view realm) {
    // An empty stored hash means no guard is set, and the change goes ahead without a password
    // check.
    if (guardHash.empty() ||
        CheckAdminPassword(guardHash, AdminCredentials(context.request).password)) {
        return true;
    }
    // The challenge is the whole answer, so the caller must send nothing more. HandsetRequest
    // signals this by returning nullopt.
    SendAdminResponse(context, "HTTP/1.0 401 Auth Required\r\nWWW-Authenticate: Basic realm=\"" +
                                   std::string(realm) + "\"\r\n\r\n");
    return false;
}

// Type MMS. nullopt when a guard refused the request (its answer is sent).
std::optional<ProvisionResult> HandsetRequest(http::RequestContext& context, const Parameters& p) {
    const std::string number = p.Text("PhoneNumber", kWord).value_or("");
    if (number.empty()) {
        return Error("No PhoneNumber specified");
    }
    const std::string action = p.Text("AdminAction", kWord).value_or("");
    // The settings are read for every handset request, Add included, though only Modify and Delete
    // consult them.
    const AdminSettings settings = ReadAdminSettings();
    if (EqualNoCaseAscii(action, "Add")) {
        return ProvisionAddHandset(number, ReadHandsetFields(p));
    }
    if (EqualNoCaseAscii(action, "Modify")) {
        // passwordHashes[2] guards Modify and passwordHashes[1] guards Delete, while Add has no
        // guard.
        if (!PassesGuard(context, settings.passwordHashes[2],
                         "QorSMS Administration Modify User")) {
            return std::nullopt;
        }
        return ProvisionModifyHandset(number, ReadHandsetFields(p));
    }
    if (EqualNoCaseAscii(action, "Delete")) {
        if (!PassesGuard(context, settings.passwordHashes[1],
                         "QorSMS Administration Delete User")) {
            return std::nullopt;
        }
        return ProvisionDeleteHandset(number);
    }
    return Error("Unsupported request (invalid or missing AdminAction)");
}

ProvisionResult SdkLinkRequest(const Parameters& p, const http::Connection& connection) {
    // This is checked before any parameter, so a disabled SDKLink gives the same error whatever
    // the action.
    if (!IsTrueSetting(GatewaySetting(RoutingKey("SDKLinkEnabled")))) {
        return Error(
            "SDKLink not enabled.  Add SDKLinkEnabled=Yes under [SMSGW] header of SMSGW.INI");
    }
    const std::string action = p.Text("Action", kWord).value_or("");
    const std::string number = p.Text("PhoneNumber", kWord).value_or("");
    if (EqualNoCaseAscii(action, "Delete")) {
        // Delete needs only PhoneNumber, and RemoveSdkLink itself reports one that is missing or
        // invalid.
        return RemoveSdkLink(number);
    }
    if (!EqualNoCaseAscii(action, "Add") && !EqualNoCaseAscii(action, "Modify")) {
        return Error("Unsupported request (invalid or missing Action)");
    }
    if (number.empty()) {
        return Error("Missing PhoneNumber in request");
    }
    std::string address = p.Text("IPAddress", kAddress).value_or("");
    std::string port = p.Text("IPPort", kPort).value_or("");
    if (address.empty()) {
        // The caller registers itself: its own address, and its source port unless it names one.
        address = connection.Peer();
        if (port.empty()) {
            port = std::to_string(connection.PeerPort());
        }
    }
    if (const size_t colon = address.find(':'); colon != std::string::npos) {
        port = address.substr(colon + 1);
        address.resize(colon);
    }
    if (port.empty()) {
        return Error("Missing IP Port number (IPPort) in request");
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    // "80x", "0" and "70000" are refused here, before RegisterSdkLink checks the range again.
    if (*end != '\0' || value == 0 || value > 65535) {
        return Error("Invalid IP Port number (IPPort) in request");
    }
    return RegisterSdkLink(number, address, static_cast<unsigned>(value));
}

using enum http::DispatchStage;
using enum http::KeepAliveAfter;

// The only row this file registers. HandleProvisionRequest does its own admission, through
// AdmitAdministrator, before any parameter is read.
constexpr http::HandlerRow kProvisioningRows[] = {
    {kBeforeLogin, "/PROVISION", nullptr, kClosed, false, HandleProvisionRequest,
     "administration requests"},
};

}  // namespace

std::span<const http::HandlerRow> ProvisioningHandlerRows() {
    return kProvisioningRows;
}

void HandleProvisionRequest(http::RequestContext& context) {
    // When admission fails, the handler returns without sending anything of its own.
    if (!AdmitAdministrator(context)) {
        return;
    }
    const Parameters p(context.request);
    const std::string type = p.Text("Type", kWord).value_or("");
    ProvisionResult result;
    // Types match by prefix without regard to case, so "smsuser" selects the SMS branch. SDKLink
    // is tested first.
    if (StartsWithNoCaseAscii(type, "SDKLink")) {
        result = SdkLinkRequest(p, context.connection);
    } else if (StartsWithNoCaseAscii(type, "SMS")) {
        result = SmsRequest(p);
    } else if (StartsWithNoCaseAscii(type, "MMS")) {
        const auto handset = HandsetRequest(context, p);
        if (!handset) {
            // The guard has already sent its 401, so no provisioning answer is added.
            return;
        }
        result = *handset;
    } else {
        result = Error("Unsupported request (no Type parameter)");
    }
    Answer(context, result);
}

}  // namespace msgrelay::admin
