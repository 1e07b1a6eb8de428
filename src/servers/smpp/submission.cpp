/*
 * Turns one submission that pdulink hands over into queued files and an SMPP status.
 * SubmissionCallback first refuses a destination no route can address, then takes the options text
 * apart with ParseSubmissionOptions. It fills an SmsMessage, with the sender through ForcedSender
 * and the data coding through QueuedDataCoding. It then builds a SubmissionToQueue carrying the
 * accounting pre-authorisation and a pacing wait. QueueSubmission returns its result within the
 * call, and Answer maps that outcome to the status and message_id the client gets.
 */
#include "servers/smpp/submission.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "accounts/account_gates.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "servers/shared/refusal_log.h"
#include "servers/smpp/account_slots.h"
#include "servers/submission/accounting_seam.h"
#include "servers/submission/queue_submission.h"
#include "smpp/pdulink.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kSource = "SMPPServerReceiveMessageCallback";
// Length caps on option values: ServiceType=, RouteToLocalUser= and Validity= keep at most 99
// characters, SMSCRouteInfo= keeps 249, and the joined SMPPOption_ items keep 499 in all.
constexpr size_t kShortOption = 99;
constexpr size_t kRouteInfo = 249;
constexpr size_t kSmppOptionsMax = 499;

// SMPP command statuses the path answers with.
constexpr int kStatusThrottled = 0x58;  // gates refused: the client may try again later
constexpr int kStatusSystemError = 0x08;    // the files could not be written
constexpr int kStatusInvalidLength = 0x01;  // too many segments, or a header that cannot split
constexpr int kStatusInvalidDestination = 0x0B;  // ESME_RINVDSTADR
constexpr uint8_t kLatin1Coding = 0x03;

// Strips spaces only; tabs stay.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test comes first, so strncasecmp never reads past the end of a view that need not
    // be terminated.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// substr clamps, so a value shorter than size is kept whole.
std::string Cut(std::string_view text, size_t size) {
    return std::string(text.substr(0, size));
}

const char* Text(const char* value) {
    return value != nullptr ? value : "";
}

// What the accounting service is asked about the message, before it is queued.
submission::PreAuthorisationQuery PreAuthorisationQueryFor(const SmsMessage& sms) {
    submission::PreAuthorisationQuery query;
    query.account = sms.submitUser;
    query.recipients = {sms.recipient};
    query.submitterAddress = sms.submittedBy;
    query.requestedRoute = sms.smscRoute;
    query.sender = sms.sender;
    query.binary = sms.binary;
    query.pid = sms.pid;
    query.dcs = sms.dcs;
    query.udh = sms.udh;
    query.data = sms.data;
    query.receiptRequested = (sms.flags & PDULINK_FLAG_RECEIPT) != 0;
    query.smppOptions = sms.smppOptions;
    query.serviceType = sms.serviceType;
    query.validity = sms.validity;
    return query;
}

// The status the client gets for the queueing's outcome, and on success the message_id: the
// (last) file's name.
int Answer(const submission::QueueResult& result, char* messageIdOut) {
    switch (result.outcome) {
        case submission::QueueOutcome::kRefused:
            // Only an accounting refusal passes a status of its own through. Quota and queue-limit
            // refusals both answer 0x58 and are told apart only in the log.
            if (result.refusal == accounts::GateRefusal::kAccounting) {
                // The accounting service names the status (88 when it gave none).
                DebugLog(kSource, result.errorText);
                return result.accountingStatus != 0 ? static_cast<int>(result.accountingStatus)
                                                    : kStatusThrottled;
            }
            DebugLog(kSource, result.refusal == accounts::GateRefusal::kQueueLimit
                                  ? "User outbound queue size too large"
                                  : "User over quota");
            DebugLog(kSource, result.errorText);
            return kStatusThrottled;
        case submission::QueueOutcome::kTooLong:
        case submission::QueueOutcome::kInvalidContent:
            DebugLog(kSource, result.errorText);
            return kStatusInvalidLength;
        case submission::QueueOutcome::kNotQueued:
        // A partly queued message is answered as not queued: the client gets 0x08 and no
        // message_id.
        case submission::QueueOutcome::kPartlyQueued:
            DebugLog(kSource, "User outbound queue file cannot be created");
            servers::LogUnwritableSubmission("SMPP", {});
            return kStatusSystemError;
        case submission::QueueOutcome::kQueued:
            break;
    }
    // A queued result with no file still fails, so a 0 answer always carries an id.
    if (result.files.empty()) {
        return kStatusSystemError;
    }
    // The id is cut to fit PDULINK_MESSAGE_ID_SIZE with its terminator. It is the last segment's
    // id, the one that asks for the receipt.
    snprintf(messageIdOut, PDULINK_MESSAGE_ID_SIZE, "%s", result.files.back().messageId.c_str());
    return 0;
}

}  // namespace

// Items split on ";", are trimmed of spaces and need a "=". Keys match by case-insensitive prefix,
// and the value is everything after the first "=". A repeated key keeps its last value, and
// unknown keys are dropped. Example: " ServiceType=CMT;x;SMPPOption_1400=ab" gives serviceType
// "CMT" and smppOptions "SMPPOption_1400=ab"; "x" is skipped.
SubmissionOptions ParseSubmissionOptions(std::string_view options) {
    SubmissionOptions parsed;
    while (!options.empty()) {
        const size_t end = options.find(';');
        const std::string_view item = Trim(options.substr(0, end));
        options = end == std::string_view::npos ? std::string_view() : options.substr(end + 1);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view value = item.substr(equals + 1);
        if (StartsWithNoCase(item, "ServiceType=")) {
            parsed.serviceType = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "RouteToLocalUser=")) {
            parsed.routeToLocalUser = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "Validity=")) {
            parsed.validity = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "SMSCRouteInfo=")) {
            parsed.smscRoute = Cut(value, kRouteInfo);
        } else if (StartsWithNoCase(item, "SMPPOption_")) {
            // SMPPOption_ items keep their key. One that would take the joined text past 499
            // characters is dropped, while a shorter later one may still fit.
            const std::string joined =
                parsed.smppOptions.empty() ? std::string(item) : "; " + std::string(item);
            if (parsed.smppOptions.size() + joined.size() <= kSmppOptionsMax) {
                parsed.smppOptions += joined;
            }
        }
    }
    return parsed;
}

// With alphanumeric recipients off, "+44 20" and "tel:+4420" pass. "MyShop", "tel:abc" and "12:ab"
// fail, the last because only what follows the last colon counts.
bool DestinationAddressable(std::string_view destination, bool allowAlphanumeric) {
    if (allowAlphanumeric) {
        return !destination.empty();
    }
    // The route takes the number after the last ":" and keeps its digits.
    const size_t colon = destination.rfind(':');
    const std::string_view number =
        colon == std::string_view::npos ? destination : destination.substr(colon + 1);
    return number.find_first_of("0123456789") != std::string_view::npos;
}

uint8_t QueuedDataCoding(uint8_t dataCoding) {
    // Only data coding 3 changes, to 0; every other value passes through as given.
    return dataCoding == kLatin1Coding ? uint8_t{0} : dataCoding;
}

// Empty entries, such as those from ",,", are skipped, and a list of nothing else counts as empty.
// Example: with "Shop, Alerts", sender "alerts" is kept in the client's own spelling, and sender
// "Other" becomes "Shop".
std::string ForcedSender(std::string_view sender, std::string_view forcedList) {
    std::string first;
    bool any = false;
    while (!forcedList.empty()) {
        const size_t comma = forcedList.find(',');
        const std::string_view entry = Trim(forcedList.substr(0, comma));
        forcedList = comma == std::string_view::npos ? std::string_view()
                                                     : forcedList.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        if (!any) {
            first = entry;
            any = true;
        }
        if (entry.size() == sender.size() &&
            strncasecmp(entry.data(), sender.data(), entry.size()) == 0) {
            return std::string(sender);
        }
    }
    return any ? first : std::string(sender);
}

// The destination check runs first, so a refused destination costs no option parsing,
// pre-authorisation or pacing.
extern "C" int SubmissionCallback(const char* clientIp, const char* clientName, const char* source,
                                  const char* destination, int protocolId, int dataCoding,
                                  const char* udhHex, const char* message, unsigned flags,
                                  int binary, const char* receiptedMessageId, char* messageIdOut,
                                  const char* options) {
    SmsIniBatch batch;  // one view of SMSGW.INI for the whole submission
    const std::string account = Text(clientName);
    // The debug line is built only when logging is on, and it carries the message text and options
    // in full.
    if (DebugEnabled()) {
        char head[1024];
        snprintf(head, sizeof head,
                 "inbound message:  sender=%s, recip=%s, pid=%X, dcs=%X, msgFlags=%X, udh=%s, msg=",
                 Text(source), Text(destination), protocolId, dataCoding, flags, Text(udhHex));
        std::string line = head + std::string(Text(message));
        if (options != nullptr && options[0] != '\0') {
            line += ", extraParms=" + std::string(options);
        }
        DebugLog(kSource, line);
    }

    if (!DestinationAddressable(Text(destination), Settings()->allowAlphaRecip)) {
        DebugLogF(kSource, "Submission refused: no route can address the destination \"%s\"",
                  Text(destination));
        return kStatusInvalidDestination;
    }
    const SubmissionOptions parsed = ParseSubmissionOptions(Text(options));
    SmsMessage sms;
    sms.submittedBy = Text(clientIp);
    sms.submitUser = account;
    // The forced list is looked up by the account pdulink passes as the client name. An empty list
    // leaves the client's sender.
    sms.sender = ForcedSender(Text(source), ProcessAccountSlots().ForcedSenders(account));
    sms.recipient = Text(destination);
    sms.data = Text(message);
    sms.udh = Text(udhHex);
    sms.pid = static_cast<uint8_t>(protocolId);
    // The message and the pre-authorisation query both carry the rewritten coding, so a Latin-1
    // submission is asked about as 0.
    sms.dcs = QueuedDataCoding(static_cast<uint8_t>(dataCoding));
    sms.binary = binary != 0;
    // Only the receipt and status flags are kept; any other bit in flags is dropped.
    sms.flags = flags & (PDULINK_FLAG_RECEIPT | PDULINK_FLAG_FAILURE_RECEIPT | PDULINK_FLAG_IS_RECEIPT |
                         PDULINK_FLAG_DELIVERED | PDULINK_FLAG_ENROUTE | PDULINK_FLAG_FAILED);
    // The receipted id is kept only for a submission that is itself a receipt, cut to what the
    // store keeps.
    if ((flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
        sms.receiptMessageId = Cut(Text(receiptedMessageId), sms_kept::kReceiptMessageId);
    }
    sms.serviceType = parsed.serviceType;
    sms.validity = Cut(parsed.validity, sms_kept::kValidity);
    sms.smppOptions = parsed.smppOptions;
    sms.smscRoute = Cut(parsed.smscRoute, sms_kept::kSmscRoute);
    sms.localUser = parsed.routeToLocalUser;

    submission::SubmissionToQueue job;
    job.message = sms;
    // The binary flag wins. Otherwise text goes as Unicode only when textcodec says it needs it,
    // and as GSM text otherwise.
    job.content.kind = sms.binary ? LongMessageKind::kBinary
                       : textcodec::RequiresUnicode(sms.data) ? LongMessageKind::kUnicode
                                                              : LongMessageKind::kGsmText;
    job.content.content = sms.data;
    job.content.udh = sms.udh;
    job.content.dcs = sms.dcs;
    job.recipients = {sms.recipient};
    job.sources.receiptOnLastSegmentOnly = true;
    // With no client name, nothing is asked of the accounting service.
    if (!account.empty()) {
        job.preAuthorise = submission::AccountingPreAuthoriser(PreAuthorisationQueryFor(sms));
    }
    // The account's pacing, waited out once the gates admitted the message and before its files
    // are written; a shutdown during the wait abandons it.
    job.beforeWriting = [&account] {
        // A zero wait goes straight on. Otherwise the lambda returns false, stopping the write,
        // only when WaitForShutdown reports a shutdown during the wait.
        const uint64_t waitMs =
            ProcessAccountSlots().ReserveSubmission(account, platform::MonotonicMs());
        return waitMs == 0 || !WaitForShutdown(static_cast<unsigned>(waitMs));
    };
    const submission::QueueResult result = submission::QueueSubmission(job);
    return Answer(result, messageIdOut);
}

}  // namespace msgrelay::smppsrv
