// A lenient, bounded walk over the body of a message PDU (deliver_sm, submit_sm, data_sm) as
// peers really send them.
//
// Unlike the codec, which refuses a PDU that breaks a limit, this walk keeps whatever it can:
// it never reads past the PDU (the smaller of command_length and the bytes given), stops at the
// first field that is not complete and leaves the later fields empty or 0. A C-string longer
// than its SMPP maximum is read to its NUL (so the walk stays in step) and cut to that maximum.
// The optional parameters start right after short_message, except that a first tag below 5 is
// taken as a stray byte in front of the list; a TLV whose length runs past the PDU ends the list.
#pragma once

#include <cstdint>
#include <span>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

// Walks `pdu` (header included) into the record: the header (when its 16 bytes are there), the
// mandatory fields of the command's table that were complete, short_message and the TLVs.
// Commands other than deliver_sm, submit_sm and data_sm yield only their header.
Pdu WalkInboundFields(std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
