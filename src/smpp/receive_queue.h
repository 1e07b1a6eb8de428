// The asynchronous receive queue: inbound message PDUs of a route with asynchronous receive on
// are queued by the reader, processed by the gateway's receive-queue thread
// (SMPPReceiveFromAsyncQ) and acknowledged afterwards from the link's own thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

// [SMSGW] AsyncReceiveMessages is a yes-value and the section's WindowSize is a non-zero number.
bool AsyncReceiveEnabled(std::string_view section);

// Queues a copy of `pdu` for `section` and signals the "SmppReceiveAsync" event of the section.
// Returns the result of SetEventForInterface (0 also when nothing could be queued).
int AddToSmppReceiveAsyncQ(int socket, std::string_view section, std::span<const uint8_t> pdu);

// Parses and hands to the client receive callback every pending entry of `section`; returns how
// many were handled.
int ReceiveFromAsyncQ(std::string_view section);

// Sends the responses of this connection's processed entries (called at the start of each reader
// pass in client mode).
void CheckSmppReceiveAsyncQ(const Link& link, std::string_view section);

}  // namespace msgrelay::smpp
