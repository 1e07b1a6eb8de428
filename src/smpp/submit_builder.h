// Building the submit_sm / data_sm of a client submission and the deliver_sm the gateway's
// server sends to its clients, from an OutboundMessage and the settings of the route (or of
// [SMPP] for the server). Everything here reads settings but touches no socket; the caller
// takes a sequence number, encodes, sends and waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/outbound_message.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

enum class SubmitVariant : uint8_t {
    kSynchronous,  // SMPPSubmitMessage: the data_coding remap follows RemapMessageClassDCS
    kWindowed,     // SMPPSubmitMessageAsync: the remap is always applied
};

struct BuiltPdu {
    uint32_t status = status::kOk;  // kOk, or why nothing could be built
    Pdu pdu;                        // sequence_number left 0 for the caller
    bool receiptRequested = false;  // registered_delivery is non-zero
    bool trackingWanted = false;    // the SMSC's message id is to be recorded
    std::string localUser;          // the LocalUser= option
    std::vector<std::string> notes; // lines for the debug log ("Ambiguous message length, ...")
};

// submit_sm or data_sm for `section` (empty = "SMPP"). Includes the user_message_reference
// counter (UMSGREF.DAT) when GenerateUserMessageReference is on.
BuiltPdu BuildSubmitPdu(std::string_view section, const OutboundMessage& message,
                        SubmitVariant variant);

// deliver_sm for a client of the gateway's server; settings from [SMPP].
BuiltPdu BuildDeliverPdu(std::string_view clientName, const OutboundMessage& message);

}  // namespace msgrelay::smpp
