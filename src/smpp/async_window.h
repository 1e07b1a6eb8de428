// The windows of outstanding requests: client submissions (SMPPSubmitMessageAsync) and the
// server's deliver_sm to its clients. 256 buckets chosen by the descriptor's low byte, each with
// its own lock and a list in send order; entries are matched by connection generation and
// sequence number, never by the bare descriptor.
#pragma once

#include <cstdint>
#include <span>

#include "smpp/pdulink.h"

namespace msgrelay::smpp {

// Appends a filled record (socket, sequence number, submit time, generation set) at the tail of
// its bucket. Called before the PDU is sent, so a fast response always finds it.
void AppendToSubmitWindow(SmppPendingSubmit* record);
// Unlinks a record whose send failed; false when it is no longer in the window.
bool RemoveFromSubmitWindow(SmppPendingSubmit* record);

// With a response PDU (header included): completes the entry of this connection with that
// sequence number, or one expired/abandoned entry met first; returns 1 when the PDU completed an
// entry. With an empty span: expires every timed-out or abandoned entry of the bucket; returns 0.
int CheckSmppSubmitAsyncQ(int socket, std::span<const uint8_t> pdu);

void AppendToDeliverWindow(SmppPendingDeliver* record);
bool RemoveFromDeliverWindow(SmppPendingDeliver* record);
int CheckSmppServerAsyncQ(int socket, std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
