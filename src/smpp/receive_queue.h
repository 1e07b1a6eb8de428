// The asynchronous receive queue: inbound message PDUs of a route with asynchronous receive on
// are queued by the reader, processed by the gateway's receive-queue thread
// (SMPPReceiveFromAsyncQ) and acknowledged afterwards from the link's own thread.
//
// An entry lives in one of two lists under one process-wide lock: pending (queued by the reader)
// and processed (taken by ReceiveFromAsyncQ; its `processed` flag is set once the callback has
// returned). Entries remember the connection generation they arrived on, so an acknowledgement
// only ever goes back on the connection that carried the message.
//
// An entry whose connection has gone (the descriptor closed, or now naming another socket) can
// never be acknowledged; it is released, once processed, by the next walk of either
// CheckSmppReceiveAsyncQ or ReceiveFromAsyncQ. A message still pending when its link drops is
// processed all the same: it reached the gateway, and the SMSC, never having had a response,
// may offer it again on the next session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

// [SMSGW] AsyncReceiveMessages is a yes-value (default No) and the route's WindowSize is a
// non-zero number.
bool AsyncReceiveEnabled(std::string_view section);

// Queues a copy of `pdu` (a whole deliver_sm, data_sm or submit_sm, 16..4096 bytes) for `section`
// (cut to 149 characters) and signals the "SmppReceiveAsync" event of the section. Returns the
// result of SetEventForInterface; 0 without queueing when the PDU is not such a message, the
// descriptor is not open or no memory could be had.
int AddToSmppReceiveAsyncQ(int socket, std::string_view section, std::span<const uint8_t> pdu);

// Takes every pending entry of `section` (compared without regard to case), parses it and hands
// it to the client receive callback outside the lock, keeping the callback's answer for the
// acknowledgement; returns how many were handled.
int ReceiveFromAsyncQ(std::string_view section);

// Sends the 17-byte response (empty message_id, the stored sequence number; status 0, or the
// refusal the receive callback returned when the gateway could not store the message) for each
// processed entry of this connection, and releases processed entries whose connection has gone.
// Called at the start of each reader pass in client mode. `section` is not needed: entries are
// found by their connection.
void CheckSmppReceiveAsyncQ(const Link& link, std::string_view section);

// The number of entries in each list, for diagnostics.
struct ReceiveQueueCounts {
    size_t pending = 0;
    size_t processed = 0;
};
ReceiveQueueCounts ReceiveQueueSize();

}  // namespace msgrelay::smpp
