// SMPPReceiveMessageCallback: every message and receipt an SMSC delivers on an SMPP route
// reaches inbound processing through here. The inbound activity line is written here, where
// the SMSC's own receipt id is still known; a receipt whose id could not be resolved yet is
// logged later, by whoever resolves it.
//
// Not here yet: the "SMSIN" accounting notification (AccountingExtended) comes with the
// accounting callbacks.
#include <cstdio>
#include <string>

#include "core/debug_log.h"
#include "core/settings.h"
#include "inbound/extra_parameters.h"
#include "inbound/process_inbound.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_receiver.h"
#include "store/activity_log.h"

namespace msgrelay::routing {
namespace {

constexpr size_t kJoinedOptionsMax = 500;
constexpr size_t kShortValueMax = 99;
constexpr size_t kReceiptIdMax = 149;

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

int SmppReceiveMessageCallback(const char* section, const char* source, const char* destination,
                               int protocolId, int dataCoding, const char* udhHex,
                               const char* message, unsigned flags, int binary,
                               const char* receiptMessageId, char* options) {
    const std::string extra = Text(options);
    if (DebugEnabled()) {
        std::string line =
            "inbound message:  sender=" + Text(source) + ", recip=" + Text(destination);
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ", pid=%X, dcs=%X, msgFlags=%X",
                      static_cast<unsigned>(protocolId), static_cast<unsigned>(dataCoding), flags);
        line += numbers;
        line += ", udh=" + Text(udhHex) + ", msg=" + Text(message);
        if (!extra.empty()) {
            line += ", extraParms=" + extra;
        }
        DebugLog("SMPPReceiveMessageCallback", line);
    }

    const std::string smppOptions = inbound::JoinSmppOptionItems(extra, kJoinedOptionsMax);
    const std::string serviceType =
        inbound::FindExtraParameter(extra, "ServiceType", kShortValueMax).value_or("");
    const bool unresolvedReceipt =
        IsTrueSetting(inbound::FindExtraParameter(extra, "ResolveReceiptID", 3).value_or(""));
    const std::string routeId = RouteIdFromSection(Text(section));

    inbound::InboundSms sms;
    sms.route = routeId;
    sms.sender = Text(source);
    sms.recipient = Text(destination);
    sms.udh = Text(udhHex);
    sms.data = Text(message);
    sms.pid = static_cast<uint8_t>(protocolId);
    sms.dcs = static_cast<uint8_t>(dataCoding);
    sms.flags = flags;
    sms.binary = binary != 0;
    sms.receiptMessageId = Text(receiptMessageId);
    sms.smppOptions = smppOptions;
    sms.serviceType = serviceType;

    if (!unresolvedReceipt) {
        InboundLogEntry entry;
        entry.sender = sms.sender;
        entry.route = routeId;
        entry.content = {sms.binary, sms.pid, sms.dcs, sms.udh, sms.data};
        entry.routeName = RouteKey(routeId, RoutingKey("RouteName"), kRouteNameSize);
        entry.recipient = sms.recipient;
        entry.receiptMsgId = sms.receiptMessageId;
        entry.receiptMsgIdOrig =
            inbound::FindExtraParameter(extra, "ReceiptMsgIdOrig", kReceiptIdMax).value_or("");
        LogInbound(entry);
    }

    // RouteToLocalUser travels inside the extra parameters, handed over as a copy: whatever
    // ProcessInboundSMS appends (a re-routed file's id) must not become the message id of the
    // SMSC's response.
    std::string extraCopy = extra;
    inbound::ProcessInboundSMS(sms, extraCopy);
    return 1;
}

}  // namespace msgrelay::routing
