// The thread of one SMPP client connection ("ThreadProcessSMPPConnection", for TLS
// "ThreadProcessSSLSMPPConnection"): the TLS handshake, the wait for the bind (120 s), the login
// check, then the loop of the bound client until it unbinds, the link fails, it falls silent
// for SMPPServerEnquireLink seconds, it leaves unanswered the enquire_link sent after
// SMPPServerKeepAlive seconds of its silence, its account stops passing the re-check, or the
// gateway stops.
//
// A transmitter's loop only serves the link (its submissions arrive through the submission
// callback); a receiver's or transceiver's loop also passes over the account's queue
// (delivery_loop.h). A refused login is handed to the rejection thread (delayed_rejections.h)
// and this thread ends at once.
#pragma once

#include "platform/unique_fd.h"
#include "servers/smpp/server_context.h"

namespace msgrelay::smppsrv {

// Serves the accepted `socket` (non-blocking, so a client that stops reading can never hold a
// send for longer than the library's stall limit) until the connection ends. `place`, when
// given, is the connection's place among the server's connections: told when the client bound.
void RunSmppConnection(SmppServerContext& server, platform::UniqueFd socket, bool tls,
                       servers::ConnectionGate::Ticket* place = nullptr);

// Socket options of every SMPP socket: receive buffer 32768; TCP_NODELAY with SMPPNoDelay, else
// send buffer 16384; TCP keep-alive, so a client host that vanished is found even when
// SMPPServerEnquireLink is 0.
void SetSmppSocketOptions(int socket);

}  // namespace msgrelay::smppsrv
