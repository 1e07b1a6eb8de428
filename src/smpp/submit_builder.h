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
    uint32_t status = status::kOk;   // kOk, or why nothing could be built
    Pdu pdu;                         // sequence_number left 0 for the caller
    bool receiptRequested = false;   // registered_delivery is non-zero
    bool trackingWanted = false;     // the SMSC's message id is to be recorded
    std::string localUser;           // the LocalUser= option
    std::vector<std::string> notes;  // lines for the debug log ("Ambiguous message length, ...")
};

// submit_sm or data_sm for `section` (empty = "SMPP"). Includes the user_message_reference
// counter (UMSGREF.DAT) when GenerateUserMessageReference is on, so a PDU built and not sent
// still uses up a reference.
//
// A message that cannot make a PDU the codec accepts comes back with the status to report and
// nothing to send: the codec's field status (ESME_RINVSRCADR, ESME_RINVDSTADR, ESME_RINVEXPIRY,
// ESME_RINVSERTYP, ESME_RINVPARLEN), ESME_RINVMSGLEN for a body too large for one PDU, and
// ESME_RSYSERR for data that is not hex or a protocol id / data coding outside 0-255.
BuiltPdu BuildSubmitPdu(std::string_view section, const OutboundMessage& message,
                        SubmitVariant variant);

// deliver_sm for a client of the gateway's server; settings from [SMPP]. A body over the 254
// octets of sm_length goes as message_payload. Statuses as for BuildSubmitPdu.
BuiltPdu BuildDeliverPdu(std::string_view clientName, const OutboundMessage& message);

}  // namespace msgrelay::smpp
