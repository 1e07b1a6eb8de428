// Sending on a link and probing it: plain sockets, or TLS through tlsshim when the library
// could load it (libtlsshim.so beside the program, all eleven entry points, sslInitLib true).
// Without TLS available a session handle is ignored and the plain socket is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

// Sends all of `bytes` (a TLS session: sslSend as it stands). Returns the number of bytes sent,
// or -1 on failure (logged as "Error on send data %u" under "SendData"). Partial sends are
// continued and logged as "Sent %u bytes of %u total". Never raises SIGPIPE.
int SendData(const Link& link, std::span<const uint8_t> bytes);

// True while the link is usable: nothing to read, or bytes waiting. False on a poll or FIONREAD
// error, or when the peer closed (then the sending side is shut down). Logged under
// "SMPPCheckLinkStatus".
bool CheckLinkStatus(const Link& link);

// The peer's IPv4/IPv6 address as text ("" when unknown), for log lines and the server callback.
std::string PeerAddress(int socket);

// Logs `message` under the connection source of `link` and `operation` in SMPPDEBUG.LOG, and
// dumps a PDU sent or received on it. Nothing happens while the debug log is off.
void LinkLog(const Link& link, std::string_view operation, std::string_view message);
void LinkDumpSent(const Link& link, std::span<const uint8_t> pdu);
void LinkDumpReceived(const Link& link, std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
