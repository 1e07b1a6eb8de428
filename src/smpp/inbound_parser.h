// Inbound message PDUs on SMSC links (deliver_sm, data_sm, submit_sm): their text form for the
// gateway, the three forms of receipt recognition, receipt id resolution through the message-id
// store and the rebuilt receipt text; and the client receive callback call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace msgrelay::smpp {

struct InboundMessage {
    std::string source;       // "+" in front when its TON was 1
    std::string destination;  // likewise
    uint8_t protocolId = 0;
    uint8_t dataCoding = 0;  // after the receive rules
    std::string udhHex;
    std::string message;  // UTF-8 text, or hex when binary
    unsigned flags = 0;   // PDULINK_FLAG_*
    bool binary = false;
    std::string receiptId;  // the gateway's id when resolved, else the SMSC's
    // "SMPPOption_" items in TLV order, then "ServiceType=", "RouteToLocalUser=",
    // "ReceiptMsgIdOrig=", "ResolveReceiptID=Yes"; joined by "; ", at most 249 characters.
    std::string options;
};

// Parses a whole inbound PDU (header included) for the route `section`, resolving receipts through
// the message-id store when TrackSMPPReceipts is on and `section` is not empty. A receipt's state
// comes from message_state (one octet, or the integer in two), else from its text's "stat:" word,
// else from its "dlvrd:" count. Every walk is bounded by the PDU: a truncated PDU yields the
// fields that were complete. The PDU is not checked first: an SMSC link takes what it is sent.
InboundMessage ParseInboundMessage(std::string_view section, std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
