/*
 * Takes a submission request from method check to final answer. HandleSubmission reads the
 * parameters, converts the text to UTF-8, expands distribution lists and recipients, resolves
 * sender and ports, and may turn the request into an injected receipt or inbound message. It then
 * validates in answer order, builds the content (a compiled WAP Push or encoded text) and fills an
 * SmsMessage and a SubmissionToQueue for QueueSubmission. Every refusal goes through Refuse or
 * RefuseMethod and is followed by a return, so a request gets one answer. The only state shared
 * between requests is the cached DLists check in DistributionListsExist.
 */
#include "servers/submission/submit_handler.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_set>

#include "accounts/user_cache.h"
#include "admin/list_files.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/route_list.h"
#include "servers/http/request_parameters.h"
#include "servers/http/utf8_text.h"
#include "servers/shared/refusal_log.h"
#include "servers/submission/accounting_seam.h"
#include "servers/submission/queue_submission.h"
#include "servers/submission/receipt_injection.h"
#include "servers/submission/recipients.h"
#include "servers/submission/setting_keys.h"
#include "servers/submission/submission_answers.h"
#include "servers/submission/submission_parameters.h"
#include "servers/submission/text_conversion.h"
#include "servers/submission/wap_push_content.h"
#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

// The label that this handler's DebugLogF and DebugLog lines carry.
constexpr const char* kSource = "ThreadProcessConnection";

// Lengths are compared first, so strncasecmp reads exactly a.size() bytes of each view and needs
// no terminating zero.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether DLists/ exists, looked at again at most every two seconds: without it no entry can
// name a list, and most gateways have none.
// How WAP Push documents are compiled, from [SMSGW]: WAPPushWBXMLVersion "major.minor" gives
// the version byte from its minor number (WBXML 1.2 when unset), WAPPushUseUTF8 (default on) the
// string charset.
wappush::CompileOptions WapPushCompileOptions() {
    wappush::CompileOptions options;
    // Example: "1.3" gives dot 1 and atoi 1, so version becomes 3. "0.5" and ".5" fail the test
    // and leave the default version in place. The & 0x7F keeps the byte within seven bits.
    const std::string version = GatewaySetting(SubmissionKey("WAPPushWBXMLVersion"));
    if (const size_t dot = version.find('.');
        dot != std::string::npos && dot > 0 && std::atoi(version.c_str()) != 0) {
        options.version = static_cast<uint8_t>(std::atoi(version.c_str() + dot + 1) & 0x7F);
    }
    const std::string utf8 = GatewaySetting(SubmissionKey("WAPPushUseUTF8"));
    // An empty setting counts as on, so only an explicit false value turns UTF-8 strings off.
    options.utf8Output = utf8.empty() || IsTrueSetting(utf8);
    options.repeatedStrings =
        IsTrueSetting(GatewaySetting(SubmissionKey("OTAUseWBXMLStringTable")));
    // The OMA code page switch stays on unless DisableOMACodePageSwitch is set true.
    options.codePageSwitch =
        !IsTrueSetting(GatewaySetting(SubmissionKey("DisableOMACodePageSwitch")));
    return options;
}

bool DistributionListsExist() {
    static std::atomic<uint64_t> checkedAtMs{0};
    static std::atomic<bool> exists{false};
    // Example: a check at 5000 ms is reused at 6500 ms, and the directory is looked at again from
    // 7000 ms on.
    constexpr uint64_t kRecheckMs = 2000;
    const uint64_t now = platform::MonotonicMs();
    const uint64_t checked = checkedAtMs.load();
    // A checkedAtMs of 0 means never checked, so the first call always looks at the directory.
    if (checked == 0 || now - checked >= kRecheckMs) {
        exists.store(access((ProgramDataDirectory() + "DLists").c_str(), F_OK) == 0);
        // A clock reading of 0 is stored as 1, so 0 stays reserved for "never checked".
        checkedAtMs.store(now == 0 ? 1 : now);
    }
    return exists.load();
}

// The recipient value with every entry that names a distribution list (DLists/<entry>.TXT, or
// with an account DLists/<account>/<entry>.TXT) replaced by the list's members. `*expanded` is
// set when any entry was a list.
std::string ExpandDistributionLists(const std::string& value, const std::string& account,
                                    bool* expanded) {
    // With no DLists directory the value is returned unsplit and `*expanded` is left as the caller
    // set it.
    if (!DistributionListsExist()) {
        return value;
    }
    std::string out;
    for (const std::string& entry : SplitRecipientEntries(value)) {
        // An empty result means the entry names no list, and it is kept as written.
        const auto members = admin::ReadListMembers(account, entry);
        if (!out.empty()) {
            out += ',';
        }
        if (!members) {
            out += entry;
            continue;
        }
        *expanded = true;
        // Each member is followed by a comma, so the output can end with one after a list.
        for (const std::string& member : *members) {
            out += member;
            out += ',';
        }
    }
    return out;
}

// The recipients in their first order, each once: a number on two lists, or given beside a
// list that holds it, gets the message once (and is charged once).
void KeepFirstOfEach(std::vector<std::string>* recipients) {
    std::unordered_set<std::string> seen;
    // insert reports false for a value already seen, so later copies are erased and first ones
    // kept. Example: a, b, a, c, b becomes a, b, c.
    std::erase_if(*recipients,
                  [&seen](const std::string& recipient) { return !seen.insert(recipient).second; });
}

// Receipt injection and simulated inbound messages put a message in front of an account as if
// the network had sent it: only the gateway itself, administrators and the accounts listed in
// InjectAllowedUsers may do that.
bool MayInject(const http::RequestContext& context) {
    // An anonymous request can never inject.
    if (!context.account) {
        return false;
    }
    if (context.account->localSystem || context.account->profile.administrator) {
        return true;
    }
    const std::string allowed = GatewaySetting(SubmissionKey("InjectAllowedUsers"), {}, 1024);
    // Names are compared without regard to case, so "Alice" in the setting matches account
    // "alice".
    for (const std::string& name : SplitArgNames(allowed)) {
        if (EqualNoCase(name, context.account->name)) {
            return true;
        }
    }
    return false;
}

void Refuse(http::RequestContext& context, AnswerFormat format, const Refusal& refusal) {
    // The refusal text is logged before the answer is sent, in the format chosen from Accept and
    // format=.
    DebugLogF(kSource, "%s", refusal.text.c_str());
    SendAnswer(context.connection, context.reply, RefusalAnswer(refusal, format));
}

// What was queued, per recipient in the order the files were written; a recipient reported as
// not queued has no files.
Submitted SubmittedFrom(const QueueResult& result) {
    Submitted submitted;
    // A bulk job is answered by its first file's message id and the recipient count, with no list
    // of recipients.
    if (result.bulkRecipients > 0 && !result.files.empty()) {
        submitted.bulkJob = result.files.front().messageId;
        submitted.bulkRecipients = result.bulkRecipients;
        return submitted;
    }
    // Files are grouped only while the same recipient repeats in a row. Example: (A,1),(A,2),(B,3)
    // gives A with ids 1 and 2, then B with id 3. This relies on the queue writing each
    // recipient's files together.
    for (const QueuedFile& file : result.files) {
        if (submitted.recipients.empty() ||
            submitted.recipients.back().recipient != file.recipient) {
            submitted.recipients.push_back({file.recipient, {}, ""});
        }
        submitted.recipients.back().messageIds.push_back(file.messageId);
    }
    // Recipients that failed follow the queued ones, with no ids and an error text.
    for (const std::string& recipient : result.failedRecipients) {
        submitted.recipients.push_back({recipient, {}, "Message could not be queued"});
    }
    return submitted;
}

// A submission is a GET or a POST: a HEAD (which must not change anything and gets no body)
// is told so, and never sends.
void RefuseMethod(http::RequestContext& context) {
    // The Allow header tells the client which methods this path takes.
    const std::string headers = "Allow: GET, POST, OPTIONS\r\nContent-Type: text/html\r\n";
    http::SendResponse(context.connection, context.reply, "405 Method Not Allowed", headers,
                       "<HTML><HEAD><TITLE>\r\nMethod Not Allowed\r\n</TITLE></HEAD><BODY>\r\n"
                       "ERROR:  messages are submitted with GET or POST\r\n</BODY></HTML>\r\n");
}

}  // namespace

void HandleSubmission(http::RequestContext& context) {
    // The method is checked before anything is read, so a HEAD request touches no parameter, list
    // or queue.
    if (context.request.method != "GET" && context.request.method != "POST") {
        RefuseMethod(context);
        return;
    }
    const auto settings = Settings();
    const std::vector<std::string> extraNames =
        SplitArgNames(GatewaySetting(SubmissionKey("ExtraHttpArgList"), {}, 1024));
    SubmissionParameters p = ReadSubmissionParameters(context.request.text, extraNames);
    // The answer format is fixed before any check, so refusals also come as JSON when the client
    // asked for it.
    const AnswerFormat format =
        ChooseAnswerFormat(http::GetHeaderValue(context.request.text, "Accept:", 1024), p.format);
    const auto InvalidParameter = [&context, format](std::string_view text) {
        Refuse(context, format, InvalidParameterRefusal(text));
    };
    const std::string account = context.account ? context.account->name : std::string();
    const std::string forcedSenders =
        context.account ? context.account->profile.forcedSenders : std::string();

    // The character set of the text: converted to UTF-8 from the one `charset` names, or UTF-8
    // already, which it must then be (garbled text is refused, never sent).
    bool knownCharset = true;
    // A code page means the text is converted. No code page with knownCharset false means charset=
    // named nothing known. No code page otherwise means the text is taken as UTF-8 and must be
    // valid. value_or keeps the text unchanged if conversion yields nothing.
    if (const auto codePage = CharsetCodePage(p.charset, &knownCharset)) {
        p.text = textcodec::CodePageToUtf8(p.text, *codePage).value_or(p.text);
    } else if (!knownCharset) {
        InvalidParameter("Unknown charset=" + p.charset);
        return;
    } else if (!http::IsWellFormedUtf8(p.text)) {
        InvalidParameter(
            "Invalid text: Text is not UTF-8; name its character set with charset= (for "
            "example charset=iso-8859-1).");
        return;
    }

    // Recipients, sender, ports.
    bool listsExpanded = false;
    // A local-system or anonymous request uses only top-level lists, DLists/<entry>.TXT.
    const std::string listAccount =
        context.account && !context.account->localSystem ? account : std::string();
    RecipientExpansion expansion = ExpandRecipients(
        ExpandDistributionLists(p.phone, listAccount, &listsExpanded), settings->allowAlphaRecip,
        GatewaySetting(SubmissionKey("GlobalRecipPrefixConvert")), {});
    // Duplicates are dropped only after a list expansion, so a number repeated in a plain Phone
    // value stays repeated.
    if (listsExpanded) {
        KeepFirstOfEach(&expansion.recipients);
    }
    if (!expansion.invalidEntry.empty()) {
        InvalidParameter("Invalid format for telephone number: " + expansion.invalidEntry);
        return;
    }
    if (settings->debug) {
        DebugLogF("Debug", "%zu recipient entries", expansion.recipients.size());
    }
    unsigned sourcePort = 0;
    SmsMessage message;
    // ResolveSender may derive a source port from the sender, so sourcePort is filled here before
    // the explicit parameters.
    message.sender =
        ResolveSender(p.sender, GatewaySetting(SubmissionKey("GlobalSenderPrefixConvert")),
                      settings->allowAlphaRecip, forcedSenders, &sourcePort);
    if (!IsValidSender(message.sender)) {
        InvalidParameter(
            "Invalid format for Sender (at most 11 letters and digits, or up to 20 "
            "digits with an optional +): " +
            message.sender);
        return;
    }
    // The destination port from recipient expansion is the default. Explicit source and
    // destination port parameters override it and the sender's port.
    unsigned destPort = expansion.destinationPort;
    if (p.sourcePort != 0) {
        sourcePort = p.sourcePort;
    }
    if (p.destPort != 0) {
        destPort = p.destPort;
    }
    // With no text, or with a UDH given, the content is treated as binary.
    bool binary = p.text.empty() || !p.udh.empty();
    if (sourcePort != 0 || destPort != 0) {
        char udh[32];
        // Any port replaces the UDH with a 16-bit port addressing header, destination first.
        // Example: destination 2948 and source 9200 give "0605040B8423F0". The & 0xFFFF keeps four
        // hex digits each.
        snprintf(udh, sizeof udh, "060504%04X%04X", destPort & 0xFFFF, sourcePort & 0xFFFF);
        p.udh = udh;
        binary = true;
    }
    std::optional<SendTime> delay;
    // With no parseable stamp (no year or year 0) the message is sent at once.
    if (const auto stamp = ParseDelayUntil(p.delayUntil)) {
        delay = SendTime{stamp->year, stamp->month, stamp->day, stamp->hour, stamp->minute};
    }
    const std::string continueUrl = ContinueUrl(p.continueUrl);

    // Receipt injection and simulated inbound messages.
    const bool injects = !p.receiptMessageId.empty() || p.inboundMessage || !p.localUser.empty();
    // Injection rights are checked before the receipt lookup, so an unauthorised request learns
    // nothing about stored message ids.
    if (injects && !MayInject(context)) {
        const std::string text =
            account.empty()
                ? std::string("Receipts and inbound messages need an account that may submit them.")
                : "Account " + account + " may not submit receipts or inbound messages.";
        Refuse(context, format, NotAllowedRefusal(text));
        return;
    }
    if (!p.receiptMessageId.empty()) {
        const auto forwarded = LookUpForwardedMessage(p.receiptMessageId);
        if (!forwarded) {
            DebugLogF(kSource, "Receipt Message id %s not found", p.receiptMessageId.c_str());
            InvalidParameter("ReceiptMessageId not found in our local database");
            return;
        }
        DebugLogF(kSource, "Receipt message id %s found for %s", forwarded->ownId.c_str(),
                  p.receiptMessageId.c_str());
        // A receipt is plain text: any binary flag, pid, dcs or UDH the request carried is
        // dropped.
        binary = false;
        p.pid = 0;
        p.dcs = 0;
        p.udh.clear();
        if (!p.receiptDelivered && !p.receiptFailed && !p.receiptIntransit) {
            p.receiptDelivered = true;
        }
        // With several outcome flags, delivered wins over in transit, and in transit over failed.
        // Example: ReceiptFailed plus ReceiptIntransit reports in transit.
        const ReceiptOutcome outcome = p.receiptDelivered   ? ReceiptOutcome::kDelivered
                                       : p.receiptIntransit ? ReceiptOutcome::kIntransit
                                                            : ReceiptOutcome::kFailed;
        // The completion time stamped in the receipt text is the gateway's local time now.
        const std::time_t now = std::time(nullptr);
        std::tm done{};
        localtime_r(&now, &done);
        p.text = ReceiptText(forwarded->ownId, outcome, forwarded->submitted, done);
        // From here the receipt carries the gateway's own id of the forwarded message, not the id
        // the client gave.
        p.receiptMessageId = forwarded->ownId;
        // As an SMSC's receipt: from the handset, to whoever sent the message.
        expansion.recipients = {forwarded->sender.empty() ? std::string("unknown")
                                                          : forwarded->sender};
        // The receipt comes from the handset, so the original recipient becomes its sender.
        message.sender = forwarded->recipient;
        if (!forwarded->account.empty()) {
            p.localUser = forwarded->account;
        }
    }

    // Validation, in the order of the answers.
    if (expansion.recipients.empty() && !p.otaViewXml) {
        InvalidParameter("Invalid format for telephone number.");
        return;
    }
    if (!p.smscRoute.empty() && !ValidateSMSCRoute(p.smscRoute)) {
        InvalidParameter("Unknown smscRoute=" + p.smscRoute);
        return;
    }
    if (!p.otherFamily.empty()) {
        InvalidParameter("Messages with the parameter " + p.otherFamily +
                         " are not supported by this gateway.");
        return;
    }
    // The preview is answered before the length check, so text over kMaxTextBytes still previews.
    if (p.otaViewXml) {
        // The preview: the settings document as the gateway would compile it, nothing queued.
        // Plain text, so a browser shows it and never runs what a given document holds.
        std::string viewError;
        // Inside this block `settings` names the compiled document, not the gateway settings.
        const auto settings = SettingsPushDocument(p.wapPush, p.text, &viewError);
        if (!settings) {
            InvalidParameter(viewError);
            return;
        }
        SendAnswer(context.connection, context.reply,
                   Answer{"200 OK",
                          "Content-Type: text/plain; charset=utf-8\r\n"
                          "X-Content-Type-Options: nosniff\r\nCache-Control: no-cache\r\n",
                          settings->xml});
        return;
    }
    if (p.textTooLong) {
        char text[96];
        // The limit is printed from kMaxTextBytes, so the message follows the constant.
        snprintf(text, sizeof text, "Message text too long (more than %zu bytes).", kMaxTextBytes);
        InvalidParameter(text);
        return;
    }
    ContentRequest request;
    request.text = p.text;
    request.data = p.data;
    request.udh = p.udh;
    request.dcs = p.dcs;
    request.binary = binary;
    // A WAP Push replaces whatever text, data, UDH and dcs the request gave with the compiled
    // push, always sent as binary.
    if (p.wapPush.kind != WapPushParameters::Kind::kNone) {
        std::string pushError;
        const std::optional<WapPushContent> push =
            BuildWapPushContent(p.wapPush, p.text, WapPushCompileOptions(), &pushError);
        if (!push) {
            InvalidParameter(pushError);
            return;
        }
        // The compiler's notes are written to the debug log under their own labels.
        for (const auto& [label, line] : push->notes) {
            DebugLog(label, line);
        }
        request.text.clear();
        request.data = push->dataHex;
        request.udh = push->udhHex;
        request.dcs = push->dcs;
        request.binary = true;
    }
    // The configured national language tables are tried when the text needs more than the GSM
    // default alphabet.
    request.shiftTables = ConfiguredShiftTables();
    std::string contentError;
    const auto content = EncodeContent(request, &contentError);
    if (!content) {
        InvalidParameter(contentError);
        return;
    }
    if (content->unicode) {
        DebugLogF(kSource, "SMS message must be submitted with Unicode: %s", p.text.c_str());
    } else if (content->shiftTable != 0) {
        DebugLog(kSource,
                 content->singleShift ? "Using single shift table" : "Using locking shift table");
    }

    // The message and its queueing.
    message.submittedBy = context.connection.Peer();
    message.submitUser = account;
    message.validity = p.validity;
    message.serviceType = p.serviceType;
    message.billingInfo = p.billingInfo;
    message.acctInfo = p.acctInfo;
    message.smppOptions = p.smppOptions;
    message.smscRoute = p.smscRoute;
    message.pid = p.pid;
    message.receiptMessageId = p.receiptMessageId;
    message.localUser = p.localUser;
    // Receipt or ReceiptRequested in the request wins over the gateway's ReceiptRequested setting.
    // Example: the setting on and Receipt=0 asks for no receipt.
    const bool receipt = p.receiptRequested.value_or(
        IsTrueSetting(GatewaySetting(SubmissionKey("ReceiptRequested"))));
    if (p.replyRequested) {
        message.flags |= kSmsReplyRequested;
    }
    if (receipt) {
        message.flags |= kSmsReceiptRequested;
    }
    // The receipt flags are set from the request as given, so both failed and in transit can be
    // flagged together.
    if (p.receiptDelivered || p.receiptFailed || p.receiptIntransit) {
        message.flags |= kSmsIsReceipt;
        message.flags |= p.receiptDelivered ? kSmsReceiptDelivered : 0;
        message.flags |= p.receiptFailed ? kSmsReceiptFailed : 0;
        message.flags |= p.receiptIntransit ? kSmsReceiptIntransit : 0;
    }

    SubmissionToQueue job;
    job.message = message;
    job.content = *content;
    job.recipients = std::move(expansion.recipients);
    // A reported receipt is inbound whoever submitted its message: one of the gateway's own
    // commands (no account) included, so it never goes out to the handset as a text.
    job.inbound = p.inboundMessage || !p.localUser.empty() || !p.receiptMessageId.empty();
    job.delay = delay;
    job.extraKeys = std::move(p.extra);
    // Only outbound submissions by an account are pre-authorised. Injected receipts and inbound
    // messages are not.
    if (!account.empty() && !job.inbound) {
        PreAuthorisationQuery query;
        query.account = account;
        query.recipients = job.recipients;
        query.submitterAddress = message.submittedBy;
        query.requestedRoute = message.smscRoute;
        query.sender = message.sender;
        query.binary = content->kind == LongMessageKind::kBinary;
        query.pid = message.pid;
        query.dcs = content->dcs;
        query.udh = content->udh;
        // The submitted text, or the hex data when there is none. The encoded form reaches the
        // query separately through dcs and udh.
        query.data = p.text.empty() ? p.data : p.text;
        query.receiptRequested = receipt;
        query.acctInfo = message.acctInfo;
        query.smppOptions = message.smppOptions;
        query.serviceType = message.serviceType;
        query.validity = message.validity;
        job.preAuthorise = AccountingPreAuthoriser(std::move(query));
    }
    // The recipients are copied before queueing so that refusals can list who the message was for.
    const std::vector<std::string> recipients = job.recipients;
    const QueueResult result = QueueSubmission(job);

    switch (result.outcome) {
        // A refusal from the queue gate keeps the accounting status and error text in its answer.
        case QueueOutcome::kRefused: {
            Refusal refusal =
                GateRefusalOf(result.refusal, result.accountingStatus, result.errorText);
            refusal.recipients = recipients;
            Refuse(context, format, refusal);
            return;
        }
        case QueueOutcome::kTooLong:
        case QueueOutcome::kInvalidContent:
            InvalidParameter(result.errorText);
            return;
        // The unwritable submission is logged with the peer address as well as refused.
        case QueueOutcome::kNotQueued: {
            servers::LogUnwritableSubmission("HTTP", context.connection.Peer());
            Refusal refusal = NotQueuedRefusal(
                "The message could not be written to the queue; nothing was queued.");
            refusal.recipients = recipients;
            Refuse(context, format, refusal);
            return;
        }
        // A partly queued job is answered as submitted. SubmittedFrom lists the recipients that
        // failed, with an error text.
        case QueueOutcome::kQueued:
        case QueueOutcome::kPartlyQueued:
            break;
    }
    SendAnswer(context.connection, context.reply,
               SubmittedAnswer(SubmittedFrom(result), format, continueUrl, SubmitOkTemplate()));
}

}  // namespace msgrelay::submission
