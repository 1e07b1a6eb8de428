// A message handed to the library for sending, as the exported submit calls take it.
#pragma once

#include <string>

namespace msgrelay::smpp {

struct OutboundMessage {
    std::string source;       // may start with "+"
    std::string destination;  // may start with "+"
    int protocolId = 0;
    int dataCoding = 0;
    std::string udhHex;   // the whole UDH, length octet included, as hex; "" for none
    std::string message;  // UTF-8 text, or hex when binary (7-bit: packed septets after the UDH)
    unsigned flags = 0;   // PDULINK_FLAG_*
    bool binary = false;  // a non-empty UDH forces it on
    std::string receiptedMessageId;  // a forwarded receipt's id ("" for none)
    std::string options;             // "Name=value; Name=value"
};

}  // namespace msgrelay::smpp
