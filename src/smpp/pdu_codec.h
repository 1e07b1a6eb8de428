// Encoding and decoding of whole SMPP PDUs: pure functions over bytes, derived from the PDU
// tables (pdu_table.h). Nothing here touches a socket, a clock or a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

enum class DecodeOutcome : uint8_t {
    kComplete,   // pdu holds the record; bytesUsed is its commandLength
    kNeedMore,   // the bytes end before the PDU does; nothing was consumed
    kMalformed,  // status is the commandStatus to answer with (generic_nack or a response)
};

struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::kNeedMore;
    // kComplete: the PDU's length. kMalformed: the PDU's length when its command_length was
    // acceptable, so the stream can skip it and stay in step; 0 when the command_length itself
    // is out of range, after which the stream has no reliable boundary left.
    size_t bytesUsed = 0;
    uint32_t status = status::kOk;
    // kComplete: the whole record. kMalformed: the header when 16 bytes were there (its
    // sequence_number is what a generic_nack echoes), the rest default.
    Pdu pdu;
};

// Reads the 16-byte header at the front of `bytes`; nullopt when fewer than 16 bytes are given.
// No check of the values is made.
std::optional<PduHeader> DecodeHeader(std::span<const uint8_t> bytes);

// Decodes the PDU at the front of `bytes`. command_length outside 16..4096 gives ESME_RINVCMDLEN
// as soon as its four bytes are there; an unknown command_id gives ESME_RINVCMDID; a mandatory
// field that runs past the PDU or over its maximum gives that field's status (see the table);
// a TLV cut off by the end of the PDU gives ESME_RINVOPTPARSTREAM and a known TLV of the wrong
// length ESME_RINVPARLEN. Bytes after the PDU are left alone.
// A response with a non-zero command_status may end after its header (SMPP v3.4 omits the body).
DecodeResult Decode(std::span<const uint8_t> bytes);

struct EncodeResult {
    uint32_t status = status::kOk;  // kOk, or the status of the first field that does not fit
    std::vector<uint8_t> bytes;     // empty unless status is kOk
};

// Builds the PDU for pdu.header.command_id from the fields its table lists, then the TLVs in
// order. command_length is computed; the header's command_length is ignored. A C-string that
// holds a NUL or exceeds its maximum, a short_message over 254 octets, a TLV of the wrong
// defined length or a PDU over 4096 bytes is refused with its status and nothing is built.
EncodeResult Encode(const Pdu& pdu);

// The 16-byte PDU without a body: enquire_link, unbind, their responses, generic_nack.
std::vector<uint8_t> EncodeHeaderOnly(uint32_t commandId, uint32_t commandStatus,
                                      uint32_t sequenceNumber);

}  // namespace msgrelay::smpp
