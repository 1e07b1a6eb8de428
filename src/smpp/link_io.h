// Sending on a link and probing it: plain sockets, or TLS through tlsshim when the library
// could load it (libtlsshim.so beside libpdulink.so, all eleven entry points, sslInitLib true).
// Without TLS available a session handle is ignored and the plain socket is used.
//
// Log lines about a link name it by its descriptor ("(%08X)") and the peer's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

// Sends all of `bytes` (a TLS session: sslSend as it stands). Returns the number of bytes sent,
// or -1 on failure (logged as "Error on send data %u" under "SendData"). Partial sends are
// continued and logged as "Sent %u bytes of %u total". Never raises SIGPIPE. A non-blocking
// socket that stays full for 15 seconds counts as a failure.
int SendData(const Link& link, std::span<const uint8_t> bytes);

// True while the link is usable: nothing to read, or bytes waiting (in the socket or in the
// reader's read-ahead buffer). False on a poll or FIONREAD error, or when the peer closed (then
// the sending side is shut down). Logged under "SMPPCheckLinkStatus". On a plain socket the
// probe is a receive into the read-ahead buffer, so it is made by the thread that reads the
// link, like every other call on it.
bool CheckLinkStatus(const Link& link);

// The peer's IPv4/IPv6 address as text ("" when unknown), for log lines and the server callback.
std::string PeerAddress(int socket);

// Logs `message` under the connection source of `link` and `operation` in SMPPDEBUG.LOG, and
// dumps a PDU sent or received on it. Nothing happens while the debug log is off.
void LinkLog(const Link& link, std::string_view operation, std::string_view message);
void LinkLogF(const Link& link, const char* operation, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LinkDumpSent(const Link& link, std::span<const uint8_t> pdu);
void LinkDumpReceived(const Link& link, std::span<const uint8_t> pdu);

// ---- Reading, for the PDU reader ----------------------------------------------------------

// True when `link` goes through TLS (a session is given and tlsshim is available).
bool UsesTls(const Link& link);

enum class WaitOutcome : uint8_t { kReadable, kTimeout, kError, kWoken };

// Waits up to `timeoutMs` (0: no wait) until the link has something to read. Decrypted bytes
// already held by the TLS session count as readable at once. kError leaves errno set. With
// `wakeFd` (an eventfd, or -1), the wait also ends when that becomes readable: kWoken, unless
// the link is readable too.
WaitOutcome WaitReadable(const Link& link, int timeoutMs, int wakeFd = -1);

// Bytes the socket reports waiting (FIONREAD); with TLS, when the socket reports none, the
// session's decrypted bytes. -1 on an ioctl failure (errno set).
long BytesWaiting(const Link& link);

inline constexpr int kReceiveWouldBlock = -2;

// Receives at most `size` bytes without blocking on a plain socket. Returns the count (> 0),
// 0 when the peer closed, -1 on an error (errno set), or kReceiveWouldBlock when nothing can be
// read yet (including a TLS record that carried no application data).
int ReceiveSome(const Link& link, uint8_t* buffer, size_t size);

}  // namespace msgrelay::smpp
