// SMPPReceiveMessageCallback: every message and receipt an SMSC delivers on an SMPP route
// reaches inbound processing through here. The inbound activity line is written here, where
// the SMSC's own receipt id is still known, with the "SMSIN" accounting notification; a receipt
// whose id could not be resolved yet is recorded later, by the receipt thread that resolves it.
//
// The SMSC forgets a message once it is acknowledged, so a message is acknowledged only when
// its file was written. When it was not (a full disk, a read-only inbound directory) the
// callback refuses it with a temporary error, ESME_RX_T_APPN (0x64) unless the route's
// InboundWriteFailStatus names another code, and the SMSC offers it again later. The first
// refusal of a run of them raises an alert; the next stored message ends the run.
//
#include <atomic>
#include <cstdio>
#include <string>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "inbound/extra_parameters.h"
#include "inbound/process_inbound.h"
#include "inbound/received_record.h"
#include "platform/event_sink.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_receiver.h"
#include "store/activity_log.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

constexpr size_t kJoinedOptionsMax = 500;
constexpr size_t kShortValueMax = 99;
constexpr size_t kReceiptIdMax = 149;

std::atomic<bool> refusing{false};  // the last inbound message could not be stored

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

uint32_t InboundWriteFailStatus(std::string_view routeId) {
    const std::string value = RouteSetting(routeId, RoutingKey("InboundWriteFailStatus"));
    std::string_view digits = value;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
        digits.remove_prefix(1);
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    uint64_t status = 0;
    size_t used = 0;
    for (; used < digits.size() && used < 8; ++used) {
        const char c = digits[used];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            break;
        }
        status = status * 16 + static_cast<uint64_t>(digit);
    }
    // Status 0 would acknowledge the message it is meant to refuse; the callback's result
    // carries the code negated, so it must fit a positive int.
    if (used == 0 || status == 0 || status > 0x7FFFFFFF) {
        return kDefaultInboundWriteFailStatus;
    }
    return static_cast<uint32_t>(status);
}

int SmppReceiveMessageCallback(const char* section, const char* source, const char* destination,
                               int protocolId, int dataCoding, const char* udhHex,
                               const char* message, unsigned flags, int binary,
                               const char* receiptMessageId, char* options) {
    const SmsIniBatch batch;  // one view of the settings for the whole message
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

    // RouteToLocalUser travels inside the extra parameters, handed over as a copy: whatever
    // ProcessInboundSMS appends (a re-routed file's id) must not become the message id of the
    // SMSC's response.
    std::string extraCopy = extra;
    const inbound::InboundResult stored = inbound::ProcessInboundSMS(sms, extraCopy);
    if (!stored.Acknowledge()) {
        const uint32_t status = InboundWriteFailStatus(routeId);
        char text[400];
        std::snprintf(text, sizeof text,
                      "Inbound message from %s on %s could not be stored; answered with status "
                      "0x%X so the SMSC offers it again",
                      sms.sender.c_str(), routeId.c_str(), static_cast<unsigned>(status));
        DebugLog("SMPPReceiveMessageCallback", text);
        if (!refusing.exchange(true)) {
            ReportEventAlert(platform::kEventError, text);
        }
        return -static_cast<int>(status);
    }
    if (refusing.exchange(false)) {
        DebugLogF("SMPPReceiveMessageCallback", "Inbound messages are stored again (%s)",
                  routeId.c_str());
    }

    // Recorded once stored: a refused message comes again and is recorded then.
    if (!unresolvedReceipt) {
        SmsMessage received;
        received.sender = sms.sender;
        received.recipient = sms.recipient;
        received.binary = sms.binary;
        received.pid = sms.pid;
        received.dcs = sms.dcs;
        received.udh = sms.udh;
        received.data = sms.data;
        received.receiptMessageId = sms.receiptMessageId;
        received.serviceType = serviceType;
        received.smppOptions = smppOptions;
        received.localUser =
            inbound::FindExtraParameter(extra, "RouteToLocalUser", kShortValueMax).value_or("");
        inbound::RecordReceived(
            received, routeId,
            inbound::FindExtraParameter(extra, "ReceiptMsgIdOrig", kReceiptIdMax).value_or(""));
    }
    return 1;
}

}  // namespace msgrelay::routing
