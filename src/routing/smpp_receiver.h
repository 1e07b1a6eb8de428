// The receiving side of SMPP routes: receiver threads that keep a bind_receiver link open,
// receive-queue threads that drain the library's asynchronous receive queue, and the client
// receive callback that hands every inbound message and receipt to inbound processing.
//
// The route thread (ThreadProcessModem) starts and stops these for its route instance; they end
// by themselves at gateway shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay::routing {

// ESME_RX_T_APPN: the receiver could not take the message now, the SMSC should try again.
inline constexpr uint32_t kDefaultInboundWriteFailStatus = 0x64;

// The command_status that refuses an inbound message whose file could not be written:
// InboundWriteFailStatus of the route (route section, else [SMSGW]), hexadecimal with or
// without "0x"; 0x64 when unset, 0 or not a number.
uint32_t InboundWriteFailStatus(std::string_view routeId);

// Starts ThreadProcessSMPPReceive for instance `instance` of SMPP route `routeId` unless one is
// running. It reconnects after every link loss until stopped, the gateway stops, or the route's
// ReceiverCount drops below `instance` ("Stopping receiver").
void StartSmppReceiverThread(const std::string& routeId, unsigned instance);

// Asks that receiver thread to stop and waits up to 15 s for it to end. False when it did not.
bool StopSmppReceiverThread(const std::string& routeId, unsigned instance);

// Starts `count` ThreadProcessSMPPReceiveAsyncQ threads for the route and waits up to 60 s until
// the first runs. False when none came up.
bool StartSmppReceiveQueueThreads(const std::string& routeId, unsigned count);

// Tells the route's receive-queue threads to stop, wakes them and waits up to 15 s.
bool StopSmppReceiveQueueThreads(const std::string& routeId);

// The client receive callback ("SMPPReceiveMessageCallback"), installed by the route thread with
// SMPPSetReceiveMessageCallback. Arguments as SmppReceiveCallback in smpp/pdulink.h. Returns 1
// once the message is stored, or the negated InboundWriteFailStatus when its file could not be
// written, so the library refuses it and the SMSC sends it again.
int SmppReceiveMessageCallback(const char* section, const char* source, const char* destination,
                               int protocolId, int dataCoding, const char* udhHex,
                               const char* message, unsigned flags, int binary,
                               const char* receiptMessageId, char* options);

}  // namespace msgrelay::routing
