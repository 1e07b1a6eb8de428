// The PDUs the reader answers with on its own, and how a caller reads the result of the
// response it waited for.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "smpp/link.h"
#include "smpp/read_ahead.h"

namespace msgrelay::smpp {

// The response to a message PDU (submit_sm, deliver_sm, data_sm): the request's command_id with
// bit 31 set, `status`, the request's sequence and a message_id C-string (17 bytes + the id,
// cut at 64 characters). A deliver_sm_resp always carries an empty id.
std::vector<uint8_t> MessageResponse(uint32_t requestId, uint32_t status, uint32_t sequence,
                                     std::string_view messageId);

// Sends an answer the reader built, but only while the link is usable, and dumps it as sent.
// Returns true when it went out whole; otherwise the socket is shut down (the stream is cut).
bool SendAnswer(const Link& link, std::span<const uint8_t> answer);

// The answer to a message of a burst. An SMSC with a window sends several messages at once, and
// each answer sent on its own is a segment, and a wake-up of the SMSC, of its own. While the
// read-ahead buffer holds the next message whole (it is handled at once), the answer is held
// back in `buffer`; the answer to the last message of the burst goes out with every answer held
// before it, in one send. At most 4 KiB of answers is held. Returns SendAnswer's result (true
// for an answer held back).
bool SendOrHoldAnswer(const Link& link, ReadAhead& buffer, std::span<const uint8_t> answer);

// Sends the held answers when the first was held 10 ms ago or more. The reader calls it before
// it hands the next message to the gateway: a gateway that is slow to take messages (a full
// disk, a slow accounting service) must not keep the answers to messages it has stored waiting
// for more than the one message in hand, or the SMSC may time out and offer them again.
void SendLongHeldAnswers(const Link& link, ReadAhead& buffer);

// Sends the answers held back in `buffer`, if any. The reader calls it before anything but the
// next message of the burst can happen: before it waits on the socket, and when it returns.
bool SendHeldAnswers(const Link& link, ReadAhead& buffer);

// The command_status a caller reports for the response it waited for: the header's status,
// except that a generic_nack with status 0 (a peer that refused without saying why) counts as
// ESME_RSYSERR, so a refusal is never read as success. 0x08 as well for a buffer shorter than
// a header.
uint32_t ResponseStatus(std::span<const uint8_t> response);

// Big-endian 32-bit field at `offset` (the caller has checked the length).
inline uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

}  // namespace msgrelay::smpp
