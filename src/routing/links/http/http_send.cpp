/*
 * Sends one queued message to an HTTP SMSC route. SendHttpMessage chooses text, binary or CDMA WAP
 * handling, gathers the placeholder values with ValuesFor, and calls SendRequest once, or once per
 * WAP segment. SendRequest expands the template and logs a masked copy. It fetches the URL through
 * RetrieveURL with the route's proxy, TLS and timeout settings, then maps transport errors to link
 * results and the answer to a verdict with EvaluateResponse. For an accepted message it may record
 * the SMSC's id against the gateway's id, so that later receipts can be matched.
 */
#include "routing/links/http/http_send.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/dispatch_rules.h"
#include "routing/links/http/cdma_wap.h"
#include "routing/links/http/extra_args.h"
#include "routing/links/http/http_request.h"
#include "routing/links/http/http_text_form.h"
#include "routing/links/http/setting_keys.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "servers/http_client/retrieve_url.h"
#include "smpp/pdulink.h"
#include "store/retry_settings.h"
#include "textcodec/text_codec.h"

namespace msgrelay::routing::http_link {
namespace {

// The source label on every debug line this file writes.
constexpr const char* kSource = "HTTPSMSC";
// The route label message ids of HTTP SMSCs are recorded under.
constexpr const char* kReceiptRoute = "HTTP";

// The text in the route's Charset: a Windows code page number, "cp<n>" or "windows-<n>"; empty
// or "utf-8" (or a name the gateway does not know) leaves UTF-8.
std::string InCharset(const std::string& text, std::string_view charset) {
    // Only the first matching prefix is removed: "cp1252" and "Windows-1252" both leave "1252".
    for (const std::string_view prefix : {"windows-", "cp"}) {
        if (route_text::StartsWithNoCase(charset, prefix)) {
            charset.remove_prefix(prefix.size());
            break;
        }
    }
    // Any name that is not all digits after that, "utf-8" included, keeps the UTF-8 text; a code
    // page the codec cannot convert to also falls back to it.
    if (charset.empty() || charset.find_first_not_of("0123456789") != std::string_view::npos) {
        return text;
    }
    const int codePage = std::atoi(std::string(charset).c_str());
    return textcodec::Utf8ToCodePage(text, codePage).value_or(text);
}

// The UDH's destination port (information element 0x05, or 0x04 for 8-bit ports).
std::optional<uint16_t> DestinationPort(std::string_view udhHex) {
    std::vector<uint8_t> octets;
    for (size_t i = 0; i + 1 < udhHex.size(); i += 2) {
        octets.push_back(static_cast<uint8_t>(
            std::strtoul(std::string(udhHex.substr(i, 2)).c_str(), nullptr, 16)));
    }
    // Octet 0 is the UDH length, so elements start at 1, each as id, length and data.
    // "0605040B8423F0" holds id 05 with length 4, giving port 0x0B84. An element that runs past
    // the end stops the search.
    for (size_t i = 1; i + 1 < octets.size();) {
        const uint8_t id = octets[i];
        const uint8_t length = octets[i + 1];
        if (i + 2 + length > octets.size()) {
            break;
        }
        if (id == 0x05 && length == 4) {
            return static_cast<uint16_t>(octets[i + 2] << 8 | octets[i + 3]);
        }
        if (id == 0x04 && length == 2) {
            return octets[i + 2];
        }
        i += 2 + length;
    }
    return std::nullopt;
}

// The longest ExtraHttpArgList value read, and the most of a queue file searched for the names.
constexpr unsigned kExtraArgListSize = 1024;
// Caps how much of a queue file is read while looking for the extra argument names.
constexpr size_t kQueueFileReadMax = 1 << 20;

// The claimed file's text, for the keys the message loader leaves alone.
std::string ClaimedFileText(int fd) {
    std::string text;
    char buffer[8192];
    // pread reads at an explicit offset without moving the descriptor's file position. Reading
    // stops at end of file, on an error, or once at least kQueueFileReadMax bytes are held.
    while (text.size() < kQueueFileReadMax) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// `asText`: the text a binary message is sent as (LongTextAsText, UnicodeAsText), or nullopt.
PlaceholderValues ValuesFor(const std::string& routeId, const HttpLinkSettings& settings,
                            const QueuedMessage& queued, const SmsMessage& m,
                            const std::optional<std::string>& asText) {
    // The recipient is cleaned unless alphanumeric recipients are allowed, then prefix-converted;
    // RemovePlus strips a leading "+" only afterwards.
    std::string recipient = Settings()->allowAlphaRecip ? m.recipient : CleanRecipient(m.recipient);
    recipient = ApplyPrefixConversion(RouteSetting(routeId, RoutingKey("OutRecipPrefixConvert")),
                                      recipient);
    const std::string converted = ApplyPrefixConversion(
        RouteSetting(routeId, RoutingKey("OutSenderPrefixConvert")), m.sender);
    const std::string overrideValue = RouteSetting(routeId, RoutingKey("SenderAddressOverride"));
    const std::string sender =
        ChooseSender(converted, RouteSetting(routeId, RoutingKey("SenderAddress")),
                     overrideValue.empty() || IsTrueSetting(overrideValue));
    PlaceholderValues v;
    v.userName = settings.userName;
    v.password = settings.password;
    v.phoneNumber = AddressValue(recipient, settings.removePlus);
    v.sender = AddressValue(sender, settings.removePlus);
    // Text sent in place of a binary message is recoded to the route's Charset; a binary message
    // otherwise keeps its hex in both Text/Data and DataBin.
    if (asText) {
        v.body = InCharset(*asText, settings.charset);
    } else {
        v.body = m.binary ? m.data : InCharset(m.data, settings.charset);
        v.dataHex = m.binary ? m.data : std::string();
    }
    v.udhHex = m.udh;
    v.pid = m.pid;
    v.dcs = m.dcs;
    v.destinationPort = DestinationPort(m.udh);
    v.serviceType = m.serviceType;
    v.receiptRequested = (m.flags & (kSmsReceiptRequested | kSmsNonDelReceiptRequested)) != 0;
    v.submitUser = m.submitUser;
    // Accounts keep only a hash of their password: there is no clear password to send, and
    // "@@SubmitPassword@@" stays empty.
    v.messageId = GatewayMessageId(queued.name);
    const std::vector<std::string> extraNames =
        ExtraArgNames(GatewaySetting(HttpLinkKey("ExtraHttpArgList"), {}, kExtraArgListSize));
    // The queue file is read only when ExtraHttpArgList names something.
    if (!extraNames.empty()) {
        v.extra = ExtraArgValues(ClaimedFileText(queued.claim.Fd()), extraNames);
    }
    return v;
}

// A connection-level failure: linkFailed is set and final is left false.
SendOutcome LinkFailure(int result, std::string text) {
    SendOutcome outcome;
    outcome.result = result;
    outcome.linkFailed = true;
    outcome.errorText = std::move(text);
    return outcome;
}

// One request: the template expanded with `values`, sent, and its answer judged. `m` is the
// message as sent (the joined one for segments sent together).
SendOutcome SendRequest(const HttpLinkSettings& settings, const QueuedMessage& queued,
                        const SmsMessage& m, std::string_view requestTemplate,
                        const PlaceholderValues& values,
                        http_client::PersistentConnection* connection) {
    ExpansionNotes notes;
    // The template is expanded twice: this unmasked copy is sent, and a masked one is only logged.
    const std::string path = ExpandTemplate(requestTemplate, values, false, &notes);
    if (notes.badHex) {
        DebugLogF(kSource, "%s: data or UDH is not hexadecimal, its octets are left out",
                  queued.name.c_str());
    }
    const std::string host = HostText(settings.host, settings.port, settings.tls);
    // Through a proxy a plain request names the whole URL; a TLS one goes through a tunnel.
    const bool absoluteForm = settings.UsesProxy() && !settings.tls;
    DebugLogF(kSource, "GET %s%s%s HTTP/1.1 (Host: %s%s)", absoluteForm ? "http://" : "",
              absoluteForm ? host.c_str() : "",
              ExpandTemplate(requestTemplate, values, true).c_str(), host.c_str(),
              settings.useAuth ? ", Authorization: Basic ****" : "");
    // snprintf cuts an error text that would not fit the 600 characters.
    char text[600];
    // A proxy is configured but its HTTPProxy text did not parse into a host and port, so nothing
    // is sent.
    if (settings.UsesProxy() && !settings.proxy) {
        std::snprintf(text, sizeof text, "HTTPSMSC:  Unable to connect to proxy server %s",
                      settings.proxyText.c_str());
        DebugLogF(kSource, "%s (HTTPProxy is not host[:port])", text);
        return LinkFailure(PDULINK_NO_CONNECTION, text);
    }
    const std::string proxy =
        settings.proxy ? settings.proxy->host + ":" + std::to_string(settings.proxy->port) : "";
    const std::string url =
        RequestUrl(settings.tls, settings.host, settings.port, path,
                   settings.useAuth ? &settings.userName : nullptr, &settings.password);
    // Whatever form a password takes in the request, no debug line shows it.
    const std::vector<std::string> secrets = {settings.password, EncodeValue(settings.password)};
    http_client::RetrieveOptions options;
    // With acceptErrorStatus, a 4xx or 5xx answer comes back as a response, so EvaluateResponse
    // gives its result code, not the transport branch below.
    options.acceptErrorStatus = true;
    options.connection = connection;
    options.timeoutSeconds = settings.responseSeconds;
    // The connect timeout never exceeds the route's response timeout.
    options.connectTimeoutSeconds = std::min(kConnectSeconds, settings.responseSeconds);
    options.proxy = proxy;
    options.proxyLoopback = true;  // the route's proxy holds for a server on loopback too
    options.localAddress = settings.bindIp;
    options.verifyPeer = settings.verifyPeer;
    options.secrets = &secrets;
    http_client::HttpResponse response;
    std::string error;
    const char* hostText = settings.host.c_str();
    // Transport errors are told apart by their text: a timeout means no answer
    // (PDULINK_NO_RESPONSE), while TLS, proxy and connect failures all mean no connection.
    if (!http_client::RetrieveURL(url, options, &response, &error)) {
        if (error.starts_with("HTTP timeout")) {
            std::snprintf(text, sizeof text, "HTTPSMSC:  Invalid response from server %s:%u",
                          hostText, settings.port);
            return LinkFailure(PDULINK_NO_RESPONSE, text);
        }
        constexpr std::string_view kTlsError = "SSL/TLS Error - ";
        if (error.starts_with(kTlsError)) {
            std::snprintf(text, sizeof text,
                          "HTTPSMSC:  Unable to negotiate SSL/TLS connection to %s:%u -- %s",
                          hostText, settings.port, error.c_str() + kTlsError.size());
            return LinkFailure(PDULINK_NO_CONNECTION, text);
        }
        if (error == "Proxy Server rejected SSL/TLS connection attempt") {
            std::snprintf(text, sizeof text,
                          "HTTPSMSC:  Proxy server rejected request to connect to %s:%u", hostText,
                          settings.port);
        } else if (settings.proxy) {
            std::snprintf(text, sizeof text, "HTTPSMSC:  Unable to connect to proxy server %s:%u",
                          settings.proxy->host.c_str(), settings.proxy->port);
        } else {
            std::snprintf(text, sizeof text, "HTTPSMSC:  Unable to connect to server %s:%u",
                          hostText, settings.port);
        }
        DebugLogF(kSource, "%s (%s)", text, error.c_str());
        return LinkFailure(PDULINK_NO_CONNECTION, text);
    }
    // A connection the server did not keep open only gets a log line; the send still stands.
    if (connection != nullptr && !connection->Holding()) {
        DebugLog(kSource, "Keep-alive socket not supported by HTTP SMSC");
    }
    const ResponseVerdict verdict =
        EvaluateResponse(response.status, response.Body(), settings.rules);
    SendOutcome outcome;
    outcome.result = verdict.result;
    outcome.final = verdict.final;
    outcome.errorText = verdict.errorText;
    // A failed verdict carries no id and records nothing.
    if (verdict.result != 0) {
        return outcome;
    }
    const std::string gatewayId = GatewayMessageId(queued.name);
    // With "@@MessageID@@" the SMSC was given the gateway's own id, which its receipts carry.
    outcome.smscMessageId = notes.usedMessageId ? gatewayId : verdict.smscMessageId;
    if (settings.trackReceipts && !outcome.smscMessageId.empty()) {
        SMSCMessageIdAdd(kReceiptRoute, outcome.smscMessageId.c_str(), gatewayId.c_str(),
                         m.submitUser.c_str(), m.sender.c_str(), m.recipient.c_str());
        DebugLogF(kSource, "Receipt message id %s accepted for %s", outcome.smscMessageId.c_str(),
                  gatewayId.c_str());
    }
    return outcome;
}

}  // namespace

SendOutcome SendHttpMessage(const std::string& routeId, const HttpLinkSettings& settings,
                            const QueuedMessage& queued,
                            http_client::PersistentConnection* connection,
                            const SmsMessage* content) {
    // When content is given it replaces the queued message's own, while the file name and claim
    // still come from queued.
    const SmsMessage& m = content != nullptr ? *content : queued.message;
    DebugLogF(kSource, "Processing %s...", queued.name.c_str());
    const std::optional<std::string> asText =
        BinaryAsText(m, settings.longTextAsText, settings.unicodeAsText);
    PlaceholderValues values = ValuesFor(routeId, settings, queued, m, asText);
    // A message with a UDH counts as binary, unless it goes as text.
    const bool binary = (m.binary || !m.udh.empty()) && !asText;
    const std::optional<WapPorts> ports = PortsOfUdh(m.udh);
    // A WAP port in the UDH sets the service type to "WAP" unless the message already names one.
    if (ports && values.serviceType.empty()) {
        values.serviceType = "WAP";
    }
    values.teleservice = TeleserviceOf(ports.has_value(), !m.udh.empty());
    // Only a binary message with WAP ports, on a route with a WAP template, is split into
    // segments; everything else is one request with the text or binary template.
    if (!binary || !ports || settings.templateWap.empty()) {
        return SendRequest(settings, queued, m,
                           binary ? settings.templateBinary : settings.templateText, values,
                           connection);
    }
    // A WAP datagram toward a CDMA SMSC: one request per WDP segment, in order; the message is
    // sent when the last one is taken.
    const std::optional<std::vector<uint8_t>> datagram = OctetsOfHex(m.data);
    const std::vector<std::string> segments =
        datagram ? CdmaWapSegments(*datagram, *ports, settings.cdmaSizeLimit)
                 : std::vector<std::string>();
    // Both cases are final and never retried.
    if (segments.empty()) {
        SendOutcome refused;
        refused.result = kHttpRefusedResult;
        refused.final = true;
        refused.errorText = datagram ? "HTTPSMSC:  WAP message too long for CDMA segments"
                                     : "HTTPSMSC:  WAP message data is not hexadecimal";
        return refused;
    }
    SendOutcome outcome;
    // Each request carries one segment, with MMTS "1" while more follow and "0" on the last: three
    // segments send "1", "1", "0". The first failing request ends the loop and its outcome is
    // returned, after the earlier segments were already accepted.
    for (size_t i = 0; i < segments.size(); ++i) {
        values.cdmaWapPdu = segments[i];
        values.cdmaWapMmts = i + 1 < segments.size() ? "1" : "0";
        outcome = SendRequest(settings, queued, m, settings.templateWap, values, connection);
        if (outcome.result != 0) {
            break;
        }
    }
    return outcome;
}

}  // namespace msgrelay::routing::http_link
