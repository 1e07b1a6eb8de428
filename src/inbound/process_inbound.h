// ProcessInboundSMS: the one writer every receiver hands its messages and receipts to.
//
// It decides where a received message goes and stores it there before it returns:
//  - into a local account's queue ("[SMS]" .req file in the account's queue directory) when the
//    receiver proposed an account (RouteToLocalUser=), or the route names one (RouteLocal), and
//    that account receives messages (local_users.h);
//  - back out to an SMSC when the route says so (ReRouteReceived: a route, or "Yes"/"any" for
//    normal route selection), after the accounting service's pre-authorisation;
//  - otherwise into the inbound directory as an inbound file ("in", "rec" or "rct", see
//    inbound_file.h) for the inbound threads.
// The route's InSenderPrefixConvert and InRecipPrefixConvert rewrite the addresses first. A
// receipt whose id is still the SMSC's (ResolveReceiptID=Yes) always becomes an "rct" file: it
// is resolved first, and routed once its message is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inbound/inbound_file.h"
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

enum class InboundDisposition {
    kStored,     // written where it belongs (`path`)
    kRefused,    // refused by the accounting service's pre-authorisation: dropped on purpose
    kNotStored,  // no file could be created: nothing was stored
};

struct InboundResult {
    InboundDisposition disposition = InboundDisposition::kNotStored;
    std::string path;  // the file written (of a duplicated message, the first)

    // Whether the receiver may acknowledge the message to its sender. A message that was not
    // stored must not be: its sender would never offer it again.
    bool Acknowledge() const { return disposition != InboundDisposition::kNotStored; }
};

// Stores the message. `extraParameters` holds the receiver's extra items (ServiceType=,
// RouteToLocalUser=, ReceivedSMSC=, ResolveReceiptID=, SMPPOption_...); a re-routed message
// gets "SMSCMsgId=" and the queue file's name (without extension) appended to it. A message
// that could not be stored (a full disk, no permission; logged under "ProcessInboundSMS") was
// not counted and woke no thread.
InboundResult ProcessInboundSMS(const InboundSms& message, std::string& extraParameters);

// How many messages the calling thread has handed to ProcessInboundSMS, stored or not. A route
// thread compares it around a call into the SMPP library to learn whether the call delivered any.
uint64_t InboundMessagesOnThisThread();

// The wake-up events of the inbound threads, owned by the gateway's start-up, one per kind of
// inbound file: "in" files wake the message threads, "rec" files the receipt threads, "rct"
// files the threads that resolve receipts. Any may be null (nothing is signalled).
void SetInboundWakeEvents(platform::AutoResetEvent* inboundEvent,
                          platform::AutoResetEvent* receiptEvent,
                          platform::AutoResetEvent* unresolvedReceiptEvent);

// Signals the event of a new inbound file of that kind.
void WakeInboundThreads(InboundKind kind);

}  // namespace msgrelay::inbound
