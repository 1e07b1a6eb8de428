// The push proxy gateway's handler. In order: the request is cut at its boundaries
// (pap_request.h), the control document read for the push id and the recipients (pap_control.h),
// the content compiled into one WSP push PDU (wappush/push_assembly.h); the handsets reached by
// SMS are queued together through QueueSubmission, so the account's gates see the whole push
// (recipients x segments) and refuse it before anything is written or sent; then the recipients
// given as IPv4 addresses get the PDU by UDP (only where PAPAllowUDPPush says so).
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/route_list.h"
#include "servers/http/request_parameters.h"
#include "servers/http/setting_keys.h"
#include "servers/pap/pap_answers.h"
#include "servers/pap/pap_control.h"
#include "servers/pap/pap_request.h"
#include "servers/pap/pap_rows.h"
#include "servers/pap/setting_keys.h"
#include "servers/pap/udp_push.h"
#include "servers/smpp/setting_keys.h"
#include "servers/submission/accounting_seam.h"
#include "servers/submission/queue_submission.h"
#include "servers/submission/recipients.h"
#include "servers/submission/setting_keys.h"
#include "servers/submission/text_conversion.h"
#include "servers/submission/wap_push_content.h"
#include "smpp/setting_keys.h"
#include "store/activity_log.h"
#include "textcodec/text_codec.h"
#include "wappush/push_assembly.h"

namespace msgrelay::pap {
namespace {

constexpr const char* kConnectionSource = "ThreadProcessConnection ";
// Used whenever the BinaryDCS setting is empty, is not hexadecimal, or is above 0xFF.
constexpr uint8_t kDefaultBinaryDcs = 0xF5;

using submission::SubmissionKey;

// Compares byte by byte after lower-casing each byte, so the lengths must match first;
// "Text/VND.WAP.SI" equals "text/vnd.wap.si".
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The XML content types the gateway compiles to WBXML; any other content goes as it is.
bool IsCompiledXmlType(std::string_view contentType) {
    // Parameters after ";" and trailing blanks are dropped before the compare, so
    // "text/vnd.wap.si; charset=utf-8" matches "text/vnd.wap.si".
    std::string_view media = contentType.substr(0, contentType.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) {
        media.remove_suffix(1);
    }
    for (const std::string_view xml :
         {"text/vnd.wap.si", "text/vnd.wap.sl", "text/vnd.wap.co", "text/vnd.wap.connectivity-xml",
          "application/vnd.oma.drm.rights+xml", "application/vnd.wap.emn+xml",
          "text/vnd.wap.emn+xml", "application/vnd.syncml+xml"}) {
        if (EqualNoCase(media, xml)) {
            return true;
        }
    }
    return false;
}

// How push documents are compiled: the submission interface's WAP Push settings.
wappush::CompileOptions CompileOptionsFromSettings() {
    wappush::CompileOptions options;
    const std::string version = GatewaySetting(SubmissionKey("WAPPushWBXMLVersion"));
    // The part after the dot becomes the version: "1.3" gives 3, kept to seven bits. "0.5" has a
    // zero major part, ".3" has its dot at the start and "13" has no dot, so each of these leaves
    // the default.
    if (const size_t dot = version.find('.');
        dot != std::string::npos && dot > 0 && std::atoi(version.c_str()) != 0) {
        options.version = static_cast<uint8_t>(std::atoi(version.c_str() + dot + 1) & 0x7F);
    }
    const std::string utf8 = GatewaySetting(SubmissionKey("WAPPushUseUTF8"));
    // An empty setting counts as on, so UTF-8 output is the default; any other value must be a
    // true setting.
    options.utf8Output = utf8.empty() || IsTrueSetting(utf8);
    options.repeatedStrings =
        IsTrueSetting(GatewaySetting(SubmissionKey("OTAUseWBXMLStringTable")));
    // The setting turns the switch off, so it is negated: when unset, code page switching stays
    // on.
    options.codePageSwitch =
        !IsTrueSetting(GatewaySetting(SubmissionKey("DisableOMACodePageSwitch")));
    return options;
}

uint8_t BinaryDcs() {
    const std::string value = GatewaySetting(smpp::SmppKey("BinaryDCS"));
    char* end = nullptr;
    // Read as hexadecimal: "F6" gives 0xF6. For "xyz" parsing stops at once and end stays at the
    // start; "1FF" is larger than a byte. Both of these give the default.
    const unsigned long dcs = std::strtoul(value.c_str(), &end, 16);
    return value.empty() || end == value.c_str() || dcs > 0xFF ? kDefaultBinaryDcs
                                                               : static_cast<uint8_t>(dcs);
}

// The gateway's own ports, which a push by UDP never goes back to on a local address.
std::vector<uint16_t> OwnPorts() {
    // kWspPushPort is always listed; a configured port is added only within 1..65535, so a setting
    // that parses to 0 or less, or above 65535, adds nothing.
    std::vector<uint16_t> ports = {kWspPushPort};
    for (const long port :
         {ParseNumberSetting(GatewaySetting(http::HttpKey("WebPort"))),
          ParseNumberSetting(GatewaySetting(http::HttpKey("WebPortSSL"))),
          ParseNumberSetting(GatewaySetting(smppsrv::SmppServerKey("SMPPPort"))),
          ParseNumberSetting(GatewaySetting(smppsrv::SmppServerKey("SMPPPortSSL")))}) {
        if (port > 0 && port <= 0xFFFF) {
            ports.push_back(static_cast<uint16_t>(port));
        }
    }
    return ports;
}

// A push's recipients split by transport: numbers go to the SMS queue and dotted IPv4 addresses go
// by UDP.
struct Recipients {
    std::vector<std::string> handsets;   // by SMS
    std::vector<std::string> addresses;  // by UDP
};

Recipients ReadRecipients(const std::vector<std::string>& values, bool udpAllowed) {
    Recipients recipients;
    // The prefix conversion rules are read once and then applied to every handset number.
    const std::string rules = GatewaySetting(SubmissionKey("GlobalRecipPrefixConvert"));
    for (const std::string& value : values) {
        const std::string recipient = ReduceAddressValue(value);
        // The IPv4 test comes before the plausibility test, so an address never reaches the number
        // rules; with UDP off the address is dropped, not tried as a handset.
        if (IsIpv4Address(recipient)) {
            if (udpAllowed) {
                recipients.addresses.push_back(recipient);
            } else {
                DebugLogF(kConnectionSource, "Push to %s dropped: PAPAllowUDPPush is off",
                          recipient.c_str());
            }
            continue;
        }
        if (recipient.empty() || !submission::IsPlausibleRecipient(recipient)) {
            continue;
        }
        unsigned port = 0;
        // Each number is normalised and then rewritten by the global prefix rules. A result that
        // comes out empty is skipped, as are empty or implausible recipients.
        const std::string number = submission::ApplyPrefixRules(
            submission::NormaliseAddress(recipient, false, &port), rules);
        if (!number.empty()) {
            recipients.handsets.push_back(number);
        }
    }
    return recipients;
}

// The request's own SMSCRoute parameter, read from the query only (the body is the push).
std::string RequestedRoute(const http::HttpRequest& request) {
    // A request line with an empty header block and no body is built from the target alone, so the
    // parameter parser can find SMSCRoute only in the query string.
    const std::string line = "GET " + request.target + " HTTP/1.1\r\n\r\n";
    std::string route = http::GetRequestParameter(line, "SMSCRoute", 100).value_or("");
    // A route that fails validation is logged and cleared, so the push is queued with no requested
    // route instead of being refused.
    if (!route.empty() && !ValidateSMSCRoute(route)) {
        DebugLogF(kConnectionSource, "Unknown smscRoute=%s", route.c_str());
        route.clear();
    }
    return route;
}

// Queues the push for `handsets` by SMS. Empty on success, else the refusal's description.
std::string QueueByShortMessage(http::RequestContext& context, const std::string& pduHex,
                                const std::vector<std::string>& handsets) {
    submission::ContentRequest request;
    // The compiled PDU goes as hex data with the WAP Push UDH and the binary DCS; if EncodeContent
    // rejects it, the caller answers with the invalid-content description.
    request.data = pduHex;
    request.udh = std::string(submission::kWapPushUdh);
    request.dcs = BinaryDcs();
    request.binary = true;
    std::string error;
    const auto content = submission::EncodeContent(request, &error);
    if (!content) {
        return std::string(kInvalidContent);
    }
    // Without an account the submitter name is empty and no accounting pre-authoriser is attached.
    const std::string account = context.account ? context.account->name : std::string();
    submission::SubmissionToQueue job;
    job.message.submittedBy = context.connection.Peer();
    job.message.submitUser = account;
    job.message.smscRoute = RequestedRoute(context.request);
    job.content = *content;
    job.recipients = handsets;
    if (!account.empty()) {
        // The query carries the same recipients, route, DCS, UDH and data as the job, so the
        // accounting check sees exactly what would be queued.
        submission::PreAuthorisationQuery query;
        query.account = account;
        query.recipients = handsets;
        query.submitterAddress = job.message.submittedBy;
        query.requestedRoute = job.message.smscRoute;
        query.binary = true;
        query.dcs = content->dcs;
        query.udh = content->udh;
        query.data = pduHex;
        job.preAuthorise = submission::AccountingPreAuthoriser(std::move(query));
    }
    // A partly queued push counts as success and each queued file is logged. A refusal without its
    // own text gets an over-quota description naming the account. Content that is too long or
    // invalid maps to the invalid-content description.
    const submission::QueueResult result = submission::QueueSubmission(job);
    switch (result.outcome) {
        case submission::QueueOutcome::kQueued:
        case submission::QueueOutcome::kPartlyQueued:
            for (const submission::QueuedFile& file : result.files) {
                DebugLogF("push Recip", "%s queued as %s", file.recipient.c_str(),
                          file.messageId.c_str());
            }
            return {};
        case submission::QueueOutcome::kRefused: {
            std::string text = result.errorText;
            if (text.empty()) {
                text = "User account over quota:  " + account;
            }
            DebugLog(kConnectionSource, text);
            return text;
        }
        case submission::QueueOutcome::kTooLong:
        case submission::QueueOutcome::kInvalidContent:
            DebugLog(kConnectionSource, result.errorText);
            return std::string(kInvalidContent);
        case submission::QueueOutcome::kNotQueued:
            break;
    }
    // kNotQueued, and any outcome the switch does not return from, ends here with a fixed
    // description.
    DebugLog(kConnectionSource, "The push could not be written to the queue");
    return "The push could not be written to the queue; nothing was queued.";
}

using enum http::DispatchStage;
using enum http::KeepAliveAfter;

// Both /PAP and /PPG lead to the same handler.
constexpr http::HandlerRow kPapRows[] = {
    {kRequest, "/PAP", nullptr, kUnchanged, false, HandlePushRequest, "WAP push access protocol"},
    {kRequest, "/PPG", nullptr, kUnchanged, false, HandlePushRequest, "WAP push access protocol"},
};

}  // namespace

std::span<const http::HandlerRow> PapHandlerRows() {
    return kPapRows;
}

void HandlePushRequest(http::RequestContext& context) {
    const http::HttpRequest& http = context.request;
    // Every refusal goes out as a badmessage-response carrying the description, and the handler
    // then returns at once.
    const auto Refuse = [&context](std::string_view description) {
        SendBadMessage(context.connection, context.reply, description);
    };
    std::string error;
    // On failure ReadPushRequest fills error with one of its fixed descriptions, which becomes the
    // refusal text.
    const auto request = ReadPushRequest(
        http.method, http::GetHeaderValue(http.text, "Content-Type:", 1024), http.Body(), &error);
    if (!request) {
        Refuse(error);
        return;
    }
    const ControlDocument control = ReadControlDocument(request->control);
    // A document that does not parse is only logged here. Its address list is then empty, so the
    // recipient check below refuses the push as having no recipients.
    if (!control.wellFormed) {
        DebugLog("ParsePushRequest", "The PAP control document is not well-formed XML");
    }
    const bool udpAllowed = IsTrueSetting(GatewaySetting(PapKey("PAPAllowUDPPush")));
    const Recipients recipients = ReadRecipients(control.addressValues, udpAllowed);
    // Reached when every address was dropped, whether it was implausible, came out empty after the
    // prefix rules, or was IPv4 with UDP off.
    if (recipients.handsets.empty() && recipients.addresses.empty()) {
        DebugLog(kConnectionSource, std::string(kNoRecipients));
        Refuse(kNoRecipients);
        return;
    }
    const auto content = ReadPushContent(request->contentEntity);
    if (!content) {
        Refuse(kInvalidContent);
        return;
    }

    std::string headers;
    // The initiator URI and push flag from the content entity's headers are carried into the PDU
    // as extra header lines.
    if (!content->initiatorUri.empty()) {
        headers += "X-Wap-Initiator-URI: " + content->initiatorUri + "\r\n";
    }
    if (!content->pushFlag.empty()) {
        headers += "Push-Flag: " + content->pushFlag + "\r\n";
    }
    wappush::PushRequest push;
    push.contentType = content->contentType;
    push.body = content->body;
    push.bodyForm =
        IsCompiledXmlType(content->contentType) ? wappush::BodyForm::kXml : wappush::BodyForm::kRaw;
    push.applicationId = content->applicationId;
    push.extraHeaders = headers;
    // One PDU, built once with kMaxUdpPush as its capacity, serves both the SMS recipients and the
    // UDP recipients.
    push.capacity = kMaxUdpPush;
    push.compile = CompileOptionsFromSettings();
    const wappush::PushResult pdu = wappush::CreateWAPPushBinary(push);
    // The assembler's notes are logged whether or not it succeeded.
    for (const auto& [label, line] : pdu.notes) {
        DebugLog(label, line);
    }
    if (!pdu.ok) {
        DebugLogF("ParsePushRequest", "Push content refused: %s", pdu.error.c_str());
        Refuse(kInvalidContent);
        return;
    }

    // SMS queuing runs before any UDP send, so a refusal from the queue returns before a single
    // datagram goes out.
    if (!recipients.handsets.empty()) {
        const std::string refusal =
            QueueByShortMessage(context, textcodec::OctetsToHex(pdu.pdu), recipients.handsets);
        if (!refusal.empty()) {
            Refuse(refusal);
            return;
        }
    }
    if (!recipients.addresses.empty()) {
        const long configured = ParseNumberSetting(GatewaySetting(PapKey("PAPUDPPushPort")));
        // PAPUDPPushPort is used only within 1..65535; an unset, zero or out-of-range value falls
        // back to kWspPushPort.
        const uint16_t port = configured > 0 && configured <= 0xFFFF
                                  ? static_cast<uint16_t>(configured)
                                  : kWspPushPort;
        // The gateway's own ports are gathered once and then used in every address's check.
        const std::vector<uint16_t> ownPorts = OwnPorts();
        for (const std::string& address : recipients.addresses) {
            // UdpPushAllowed decides for each address using the target port and the own-port list;
            // a refused address is logged and skipped, and the others still go.
            if (!UdpPushAllowed(address, port, ownPorts)) {
                DebugLogF(kConnectionSource, "Push to %s:%u refused: not a handset's address",
                          address.c_str(), port);
                continue;
            }
            std::string sendError;
            if (SendUdpPush(address, port, pdu.pdu, &sendError)) {
                DebugLogF("push Recip", "%s sent by UDP to port %u", address.c_str(), port);
                // No queue file stands for a push sent over IP: the web log names it "WAPPPG".
                WebLogEntry entry;
                entry.submitterAddress = context.connection.Peer();
                entry.user = context.account ? context.account->name : std::string();
                entry.messageId = "WAPPPG";
                entry.recipient = address;
                entry.content.binary = true;
                entry.content.dcs = BinaryDcs();  // shown as the octets, as for the SMS form
                // The logged data is the same hex form of the PDU that the SMS queue receives.
                entry.content.data = textcodec::OctetsToHex(pdu.pdu);
                LogWeb(entry);
            } else {
                DebugLogF("push Recip", "%s not sent by UDP: %s", address.c_str(),
                          sendError.c_str());
            }
        }
    }
    // Reached whenever no refusal returned above, whatever the UDP sends gave; the push id is the
    // document's, or "unknown" when the document named none.
    SendPushAccepted(context.connection, context.reply, control.pushId);
}

}  // namespace msgrelay::pap
