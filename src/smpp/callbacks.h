// The callbacks the gateway registers with the library: the client receive callback (inbound
// messages and receipts on SMSC links), the server receive callback (submissions of clients bound
// to the gateway) and the server activity callback. Each is one atomic pointer, replaced by a
// later registration; readers load it once per use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "smpp/inbound_parser.h"
#include "smpp/pdulink.h"

namespace msgrelay::smpp {

// How an inbound message PDU is answered once the client receive callback has seen it.
struct InboundAnswer {
    uint32_t status = 0;    // 0: the gateway took it; else the refusal it named (e.g. 0x64)
    std::string messageId;  // for a submit_sm / data_sm response: the callback's "SMSCMsgId="
};

// Hands a parsed inbound message to the client receive callback of `section`. A negative result
// of the callback is its refusal: the status is then -result and no message id is given, so the
// SMSC offers the message again. A non-zero result may name the id to answer with as
// "SMSCMsgId=<id>" (up to ";", at most 64 characters) in the options buffer; 0 answers with
// status 0 and no id. Without a registered callback: status 0, no id.
InboundAnswer CallClientReceiveCallback(std::string_view section, const InboundMessage& message);

void SetClientReceiveCallback(SmppReceiveCallback callback);
SmppReceiveCallback ClientReceiveCallback();  // nullptr when none is registered

void SetServerReceiveCallback(SmppServerReceiveCallback callback);
SmppServerReceiveCallback ServerReceiveCallback();

void SetServerActivityCallback(SmppServerActivityCallback callback);
SmppServerActivityCallback ServerActivityCallback();

}  // namespace msgrelay::smpp
