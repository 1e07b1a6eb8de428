#include "inbound/received_record.h"

#include "accounts/accounting_callback.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/activity_log.h"

namespace msgrelay::inbound {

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
