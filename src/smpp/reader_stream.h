// Reading one whole PDU from a link for WaitForResponseSMPP.
//
// Only command_length marks where a PDU ends, so the stream is read exactly to that boundary:
// the 4 length bytes, then the rest. A PDU may arrive in pieces (even one byte at a time) as
// long as it is complete within 15 seconds of its first bytes and no piece keeps the peer
// silent for 15 seconds. A length outside 16..4096 is answered with generic_nack
// (ESME_RINVCMDLEN) and the link reported broken, as is a PDU cut off; after either the stream
// has no reliable boundary left, so no further PDU is read from it.
#pragma once

#include <cstdint>
#include <vector>

#include "smpp/link.h"

namespace msgrelay::smpp {

enum class StreamRead : uint8_t {
    kPdu,      // `pdu` holds one whole PDU, header included
    kNothing,  // nothing arrived in time, or the peer closed between PDUs
    kIdle,     // the socket woke up without a PDU byte (TLS housekeeping): wait again
    kBroken,   // a socket error or a broken stream: *linkError was set
};

struct StreamWait {
    int pollMs = 0;             // how long to wait for the first byte
    bool returnOnIdle = false;  // a zero-timeout call: an idle socket ends the read at once
    bool logTimeouts = false;   // the caller's time-out is above 60 s: log "SMPP select timeout"
};

// Reads the next PDU into `pdu` (cleared first). Log lines go under "WaitForResponseSMPP".
StreamRead ReadOnePdu(const Link& link, StreamWait wait, std::vector<uint8_t>& pdu, int* linkError);

}  // namespace msgrelay::smpp
