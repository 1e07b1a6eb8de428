#include "routing/links/ucp/ucp_receive_callback.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "inbound/extra_parameters.h"
#include "inbound/process_inbound.h"
#include "inbound/received_record.h"
#include "platform/event_sink.h"
#include "store/activity_log.h"

namespace msgrelay::routing::ucp_link {
namespace {

constexpr const char* kSource = "UCPReceiveMessageCallback";
constexpr size_t kShortValueMax = 99;

std::atomic<bool> refusing{false};  // the last inbound message could not be stored

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

int UcpReceiveMessageCallback(const char* routeName, const char* sender, const char* recipient,
                              int protocolId, int dataCoding, const char* udhHex,
                              const char* message, unsigned flags, int binary,
                              const char* messageId, char* options) {
    const SmsIniBatch batch;  // one view of the settings for the whole message
    const std::string extra = Text(options);
    if (DebugEnabled()) {
        std::string line = "inbound message:  sender=" + Text(sender) + ", recip=" + Text(recipient);
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ", pid=%X, dcs=%X, msgFlags=%X",
                      static_cast<unsigned>(protocolId), static_cast<unsigned>(dataCoding), flags);
        line += numbers;
        line += ", udh=" + Text(udhHex) + ", msg=" + Text(message);
        if (!extra.empty()) {
            line += ", extraParms=" + extra;
        }
        DebugLog(kSource, line);
    }

    inbound::InboundSms sms;
    sms.route = Text(routeName);
    sms.sender = Text(sender);
    sms.recipient = Text(recipient);
    sms.udh = Text(udhHex);
    sms.data = Text(message);
    sms.pid = static_cast<uint8_t>(protocolId);
    sms.dcs = static_cast<uint8_t>(dataCoding);
    sms.flags = flags;
    sms.binary = binary != 0;
    sms.receiptMessageId = Text(messageId);

    // A copy: what ProcessInboundSMS appends must not go back into the library's buffer.
    std::string extraCopy = extra;
    // A notification names the SMSC's id of the message: the receipt thread looks it up and
    // puts the gateway's own id in its place.
    const bool notification = (flags & kSmsIsReceipt) != 0 && !sms.receiptMessageId.empty();
    if (notification) {
        extraCopy += extraCopy.empty() ? "ResolveReceiptID=Yes" : "; ResolveReceiptID=Yes";
    }
    const inbound::InboundResult stored = inbound::ProcessInboundSMS(sms, extraCopy);
    if (!stored.Acknowledge()) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Inbound message from %s on %s could not be stored; answered with a "
                      "negative result so the SMSC offers it again",
                      sms.sender.c_str(), sms.route.c_str());
        DebugLog(kSource, text);
        if (!refusing.exchange(true)) {
            ReportEventAlert(platform::kEventError, text);
        }
        return -1;
    }
    if (refusing.exchange(false)) {
        DebugLogF(kSource, "Inbound messages are stored again (%s)", sms.route.c_str());
    }
    // A notification is recorded once its id was resolved, by the thread that resolves it.
    if (!notification) {
        SmsMessage received;
        received.sender = sms.sender;
        received.recipient = sms.recipient;
        received.binary = sms.binary;
        received.pid = sms.pid;
        received.dcs = sms.dcs;
        received.udh = sms.udh;
        received.data = sms.data;
        received.localUser =
            inbound::FindExtraParameter(extra, "RouteToLocalUser", kShortValueMax).value_or("");
        inbound::RecordReceived(received, sms.route, "");
    }
    return 1;
}

}  // namespace msgrelay::routing::ucp_link
