#include "inbound/received_record.h"

#include <chrono>

#include "accounts/accounting_callback.h"
#include "acctstore/acctstore.h"
#include "inbound/receipt_resolution.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/activity_log.h"
#include "store/receipt_times.h"
#include "store/store_time.h"

namespace msgrelay::inbound {
namespace {

// Milliseconds since the epoch of a local time as the message-id store keeps it.
int64_t EpochMilliseconds(const SmsTime& time) {
    const SmsDateTime local{time.year, time.month, time.day, time.hour, time.minute, time.second};
    return static_cast<int64_t>(ToTimeT(local)) * 1000 + time.milliseconds;
}

// How long the receipt for the SMSC's id `smscId` took since its message was submitted, into
// the route's receipt-time histogram. Only here, where a matched receipt is recorded once, so
// a receipt offered again or resolved late is not counted twice. A clock set back counts as 0.
void CountReceiptTimeOf(std::string_view route, std::string_view smscId) {
    SmsMessageIdRecord record{};
    if (!LookUpReceiptRecord(std::string(route), std::string(smscId), &record) ||
        record.submitted.year == 0) {
        return;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int64_t took = now - EpochMilliseconds(record.submitted);
    CountReceiptTime(route, took > 0 ? static_cast<uint64_t>(took) : 0);
}

}  // namespace

void RecordReceived(const SmsMessage& message, std::string_view route,
                    std::string_view smscReceiptId) {
    InboundLogEntry entry;
    entry.sender = message.sender;
    entry.route = std::string(route);
    entry.content = {message.binary, message.pid, message.dcs, message.udh, message.data};
    if (!route.empty()) {
        entry.routeName = RouteKey(route, RoutingKey("RouteName"), kRouteNameSize);
    }
    entry.recipient = message.recipient;
    entry.receiptMsgId = message.receiptMessageId;
    entry.receiptMsgIdOrig = std::string(smscReceiptId);
    LogInbound(entry);
    if (!smscReceiptId.empty() && !route.empty()) {
        CountReceiptTimeOf(route, smscReceiptId);
    }

    accounts::AccountingEvent event;
    event.account = message.localUser;
    event.recipient = message.recipient;
    event.sender = message.sender;
    event.content = {message.binary, message.pid, message.dcs, message.udh, message.data};
    event.receiptMessageId = message.receiptMessageId;
    event.originalReceiptMessageId = std::string(smscReceiptId);
    event.serviceType = message.serviceType;
    event.smppOptions = message.smppOptions;
    event.route = std::string(route);
    accounts::AccountingInboundCallback(std::move(event));
}

}  // namespace msgrelay::inbound
