/*
 * Replaces a receipt's SMSC message id with the gateway's own, then routes and records the
 * receipt. LookUpReceiptRecord finds the stored entry, and ResolveReceipt rewrites the message
 * from it: id, the "id:" text, swapped addresses and account. A miss is sent back for retry until
 * the retry count passes kReceiptLookupRetries. Recording waits until routing gives a final
 * outcome.
 */
#include "inbound/receipt_resolution.h"

#include <strings.h>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "inbound/message_routing.h"
#include "inbound/received_record.h"
#include "routing/route_list.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "ThreadProcessInboundReceipts";

}  // namespace

bool LookUpReceiptRecord(const std::string& route, const std::string& smscId,
                         SmsMessageIdRecord* record) {
    if (SMSCMessageIdGet2(route.c_str(), smscId.c_str(), record) != 0) {
        return true;
    }
    const std::string section = RouteSectionOf(route);
    // The section lookup is skipped when the section name equals the route, since that key was
    // just tried.
    return section != route && SMSCMessageIdGet2(section.c_str(), smscId.c_str(), record) != 0;
}

std::string ReplaceReceiptTextId(std::string_view text, std::string_view id) {
    if (text.size() < 3 || strncasecmp(text.data(), "id:", 3) != 0) {
        return std::string(text);
    }
    size_t end = 3;
    // The id runs from after "id:" to the first space or the end, so "id:ABC sub:001" with id "42"
    // becomes "id:42 sub:001", keeping the prefix's own case.
    while (end < text.size() && text[end] != ' ') {
        ++end;
    }
    return std::string(text.substr(0, 3)) + std::string(id) + std::string(text.substr(end));
}

MessageOutcome ResolveReceipt(SmsMessage& message, const InboundFileRef& file,
                              const TwoWaySettings& settings, TwoWayWorker& worker) {
    const std::string smscId = message.receiptMessageId;
    std::string original;
    if (!smscId.empty()) {
        SmsMessageIdRecord record{};
        if (LookUpReceiptRecord(message.modemName, smscId, &record)) {
            original = smscId;
            message.receiptMessageId = record.gatewayId;
            if (!message.binary) {
                message.data = ReplaceReceiptTextId(message.data, record.gatewayId);
            }
            // The receipt comes from the handset the message went to and goes to whoever sent
            // it, as SMSCs send receipts and as the gateway writes its own (local_receipts.h).
            if (record.recipient[0] != '\0') {
                message.sender = record.recipient;
            }
            if (record.sender[0] != '\0') {
                message.recipient = record.sender;
            }
            message.localUser = record.account;
        } else {
            DebugLogF(kSource, "Receipt message id = %s not in database for %s", smscId.c_str(),
                      message.modemName.c_str());
            // With retryCount 0 through 3 the receipt is retried; at 4 it falls through
            // unresolved, with `original` left empty.
            if (message.retryCount <= kReceiptLookupRetries) {
                return {MessageResult::kRetry, "Receipt message id not in database"};
            }
        }
    }
    // The copy is taken because RouteInboundMessage takes the message by non-const reference; the
    // record then shows the receipt as resolved, not as routed.
    const SmsMessage received = message;
    const MessageOutcome outcome = RouteInboundMessage(message, file, settings, worker);
    // Recorded once, when it was dealt with: a receipt tried again is recorded then.
    if (outcome.result != MessageResult::kRetry && outcome.result != MessageResult::kRetryNoLimit) {
        // An empty `original` (unresolved) means RecordReceived counts no receipt time.
        RecordReceived(received, received.modemName, original);
    }
    return outcome;
}

}  // namespace msgrelay::inbound
