// ProcessInboundSMS: the one writer every receiver hands its messages and receipts to.
//
// Today it stores each message as an inbound file in the inbound directory ("in", "rec" or
// "rct", see inbound_file.h), counts it and wakes the inbound or receipt threads. The other
// destinations of a received message (a local account's queue when RouteLocal or
// RouteToLocalUser names one, re-routing with ReRouteReceived, the prefix rewriting of
// InSenderPrefixConvert / InRecipPrefixConvert, the second copy for two-way processing and
// the accounting calls) come with the inbound threads; until then a proposed local account is
// kept in the file as RouteToLocalUser so nothing of it is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/auto_reset_event.h"

namespace msgrelay::inbound {

struct InboundSms {
    std::string route;  // the receiving route's name
    std::string sender;
    std::string recipient;
    std::string udh;   // hex
    std::string data;  // UTF-8 text, or hex when binary
    uint8_t pid = 0;
    uint8_t dcs = 0;
    uint32_t flags = 0;  // kSms* bits of store/sms_message.h
    bool binary = false;
    std::string receiptMessageId;
    // Given by the receiver; when absent they are taken from the extra parameters.
    std::optional<std::string> smppOptions;
    std::optional<std::string> serviceType;
    std::string scts;
};

// Stores the message. `extraParameters` holds the receiver's extra items (ServiceType=,
// RouteToLocalUser=, ReceivedSMSC=, ResolveReceiptID=, SMPPOption_...); a re-routed message will
// get "SMSCMsgId=" appended to it. Returns the path of the file written, or empty when the file
// could not be created (a full disk, no permission; logged under "ProcessInboundSMS"): nothing
// was stored then, nothing counted and no thread woken, and the caller must not acknowledge the
// message to its sender, which would then never send it again.
std::string ProcessInboundSMS(const InboundSms& message, std::string& extraParameters);

// The two wake-up events of the inbound threads, owned by the gateway's start-up: the inbound
// event after every message, the receipt event after every receipt with a message id. Either
// may be null (nothing is signalled).
void SetInboundWakeEvents(platform::AutoResetEvent* inboundEvent,
                          platform::AutoResetEvent* receiptEvent);

}  // namespace msgrelay::inbound
