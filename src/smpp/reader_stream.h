// Reading one whole PDU from a link for WaitForResponseSMPP.
//
// Only command_length marks where a PDU ends. The link's bytes go through its read-ahead buffer
// (read_ahead.h): one receive takes whatever is waiting and the PDUs in it are handed out one
// at a time without further system calls; the socket is only asked again when the buffer holds
// no whole PDU. A PDU may arrive in pieces (even one byte at a time) as long as it is complete
// within 15 seconds of the reader first finding it incomplete, and no piece keeps the peer
// silent for 15 seconds. A length outside 16..4096 is answered with generic_nack
// (ESME_RINVCMDLEN) and the link reported broken, as is a PDU cut off; after either the stream
// has no reliable boundary left, so the buffered bytes are dropped and the socket is shut down
// in both directions: every later call on the link finds it down.
#pragma once

#include <cstdint>
#include <vector>

#include "smpp/link.h"
#include "smpp/read_ahead.h"

namespace msgrelay::smpp {

enum class StreamRead : uint8_t {
    kPdu,      // `pdu` holds one whole PDU, header included
    kNothing,  // no whole PDU arrived in time
    kClosed,   // the peer closed its side between PDUs
    kIdle,     // the socket woke up without a PDU byte (TLS housekeeping): wait again
    kBroken,   // a socket error or a broken stream: *linkError was set
    kWoken,    // the wait for a PDU was ended by `wakeFd` (StreamWait); nothing was read
};

struct StreamWait {
    int pollMs = 0;  // how long to wait for the first byte of a PDU
    // A zero-timeout call: it takes what is already there and never waits, not even for the
    // rest of a PDU that has begun (that stays in the buffer for the next call).
    bool returnOnIdle = false;
    bool logTimeouts = false;  // the caller's time-out is above 60 s: log "SMPP select timeout"
    // An eventfd whose signal ends the wait for the first byte of a PDU (the connection's
    // wake-up, read_ahead.h), or -1.
    int wakeFd = -1;
};

// Reads the next PDU of `link` into `pdu` (cleared first; a copy, so the buffer may be read
// again while the caller handles it). `buffer` is the link's read-ahead buffer. Log lines go
// under "WaitForResponseSMPP".
StreamRead ReadOnePdu(const Link& link, ReadAhead& buffer, StreamWait wait,
                      std::vector<uint8_t>& pdu, int* linkError);

}  // namespace msgrelay::smpp
