/*
 * Turns each message or delivery notification the library hands over into stored inbound data.
 * ReceiveSmscMessage logs the raw values. For a notification it looks up the SMSC's id and puts
 * the gateway's id, the swapped parties and extra parameters in their place. It then passes the
 * message to ProcessInboundSMS and, when that succeeds, writes the received record. A failed store
 * returns -1 before anything is recorded. The shared `refusing` flag makes only the first failure
 * raise an event alert, and only the first success after it log a recovery.
 * UcpReceiveMessageCallback only adds its own name as the log source.
 */
#include "routing/links/ucp/ucp_receive_callback.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "acctstore/acctstore.h"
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

// Passed as the limit to FindExtraParameter when RouteToLocalUser is read for the received record.
constexpr size_t kShortValueMax = 99;

// Shared by every route and thread that enters the callback. Each exchange lets exactly one caller
// see the switch, from storing to refusing or back.
std::atomic<bool> refusing{false};  // the last inbound message could not be stored

// The library's pointers may be null. Null becomes an empty string, so the concatenations and
// fields below never read through it.
std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

int ReceiveSmscMessage(const char* source, const char* routeName, const char* sender,
                       const char* recipient, int protocolId, int dataCoding, const char* udhHex,
                       const char* message, unsigned flags, int binary, const char* messageId,
                       char* options) {
    const SmsIniBatch batch;  // one view of the settings for the whole message
    const std::string extra = Text(options);
    if (DebugEnabled()) {
        std::string line =
            "inbound message:  sender=" + Text(sender) + ", recip=" + Text(recipient);
        // The three fields are at most 8 hex digits each. With their labels they stay far below 96
        // bytes.
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ", pid=%X, dcs=%X, msgFlags=%X",
                      static_cast<unsigned>(protocolId), static_cast<unsigned>(dataCoding), flags);
        line += numbers;
        line += ", udh=" + Text(udhHex) + ", msg=" + Text(message);
        if (!extra.empty()) {
            line += ", extraParms=" + extra;
        }
        DebugLog(source, line);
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
    const auto addItem = [&extraCopy](const std::string& item) {
        extraCopy += extraCopy.empty() ? item : "; " + item;
    };
    // A notification names the message by the SMSC's id, recorded when the message was sent:
    // the gateway's own id takes its place, and the notification goes from the handset to
    // whoever sent the message. An id not (yet) recorded is left to the receipt thread.
    std::string smscId;
    // Only a receipt that carries an SMSC id counts as a notification. A receipt flag with an
    // empty id is handled and recorded like an ordinary message.
    const bool notification = (flags & kSmsIsReceipt) != 0 && !sms.receiptMessageId.empty();
    if (notification) {
        SmsMessageIdRecord record{};
        // Nonzero means the id was found under this route. Example: the SMSC reports id X, and the
        // record holds gateway id G, sender A and recipient B. The notification goes on with id G,
        // sender B and recipient A, and ReceiptMsgIdOrig=X is added to the extra parameters.
        if (SMSCMessageIdGetQuick(sms.route.c_str(), sms.receiptMessageId.c_str(), &record) != 0) {
            smscId = sms.receiptMessageId;
            sms.receiptMessageId = record.gatewayId;
            // An empty field in the record keeps what the SMSC sent.
            if (record.recipient[0] != '\0') {
                sms.sender = record.recipient;
            }
            if (record.sender[0] != '\0') {
                sms.recipient = record.sender;
            }
            if (record.account[0] != '\0') {
                addItem(std::string("RouteToLocalUser=") + record.account);
            }
            addItem("ReceiptMsgIdOrig=" + smscId);
        } else {
            // In this case smscId stays empty, so the RecordReceived step below is skipped for
            // this notification.
            addItem("ResolveReceiptID=Yes");
        }
    }
    // extraCopy now holds the SMSC's options plus the items added above, joined by "; ".
    const inbound::InboundResult stored = inbound::ProcessInboundSMS(sms, extraCopy);
    if (!stored.Acknowledge()) {
        char text[400];
        // A long sender or route name is truncated by snprintf to fit the 400-byte text.
        std::snprintf(text, sizeof text,
                      "Inbound message from %s on %s could not be stored; answered with a "
                      "negative result so the SMSC offers it again",
                      sms.sender.c_str(), sms.route.c_str());
        DebugLog(source, text);
        if (!refusing.exchange(true)) {
            ReportEventAlert(platform::kEventError, text);
        }
        // The return comes before RecordReceived, so a refused message leaves no received record.
        return -1;
    }
    // Only the first success after a refusal logs; later ones find the flag already false.
    if (refusing.exchange(false)) {
        DebugLogF(source, "Inbound messages are stored again (%s)", sms.route.c_str());
    }
    // A notification whose id is still unknown is recorded by the thread that resolves it.
    if (!notification || !smscId.empty()) {
        // Ordinary messages and resolved notifications are recorded here. A resolved one also
        // passes the SMSC's original id through smscId.
        SmsMessage received;
        received.sender = sms.sender;
        received.recipient = sms.recipient;
        received.binary = sms.binary;
        received.pid = sms.pid;
        received.dcs = sms.dcs;
        received.udh = sms.udh;
        received.data = sms.data;
        received.receiptMessageId = sms.receiptMessageId;
        // Read from the combined parameters, so a RouteToLocalUser added from the id record or
        // sent by the SMSC both reach the record. Absent gives an empty user.
        received.localUser =
            inbound::FindExtraParameter(extraCopy, "RouteToLocalUser", kShortValueMax).value_or("");
        inbound::RecordReceived(received, sms.route, smscId);
    }
    return 1;
}

int UcpReceiveMessageCallback(const char* routeName, const char* sender, const char* recipient,
                              int protocolId, int dataCoding, const char* udhHex,
                              const char* message, unsigned flags, int binary,
                              const char* messageId, char* options) {
    // The same work under a fixed source name for the debug log.
    return ReceiveSmscMessage("UCPReceiveMessageCallback", routeName, sender, recipient, protocolId,
                              dataCoding, udhHex, message, flags, binary, messageId, options);
}

}  // namespace msgrelay::routing::ucp_link
