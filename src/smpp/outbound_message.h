// A message handed to the library for sending, as the exported submit calls take it.
#pragma once

#include <string>
#include <utility>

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

// The message as an exported submit call passes it: C strings (NULL for "") and plain numbers.
inline OutboundMessage OutboundFromCall(const char* source, const char* destination, int protocolId,
                                        int dataCoding, const char* udhHex, const char* message,
                                        unsigned flags, int binary, std::string receiptedMessageId,
                                        const char* options) {
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    OutboundMessage outbound;
    outbound.source = text(source);
    outbound.destination = text(destination);
    outbound.protocolId = protocolId;
    outbound.dataCoding = dataCoding;
    outbound.udhHex = text(udhHex);
    outbound.message = text(message);
    outbound.flags = flags;
    outbound.binary = binary != 0 || !outbound.udhHex.empty();
    outbound.receiptedMessageId = std::move(receiptedMessageId);
    outbound.options = text(options);
    return outbound;
}

}  // namespace msgrelay::smpp
