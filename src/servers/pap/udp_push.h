// A push to a recipient given as an IPv4 address: the WSP push PDU in one UDP datagram, from
// local port 9200 (the connectionless WSP source port; any free port when another program holds
// it) to the recipient's connectionless WSP port. Nothing is waited for: no acknowledgement,
// no retry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace msgrelay::pap {

inline constexpr size_t kMaxUdpPush = 64000;
inline constexpr uint16_t kWspSourcePort = 9200;
inline constexpr uint16_t kWspPushPort = 2948;

// Whether a push may go to `address`:`port`: never to an address no single handset has
// (0.0.0.0, broadcast, multicast), and never back to one of the gateway's own ports
// (`ownPorts`, its listeners and the connectionless WSP port it may listen on itself) on a local
// address (127.0.0.0/8).
bool UdpPushAllowed(std::string_view address, uint16_t port, std::span<const uint16_t> ownPorts);

// False with the reason in `*error` when the datagram was not sent (too large, no socket, the
// send failed).
bool SendUdpPush(std::string_view address, uint16_t port, std::string_view pdu, std::string* error);

}  // namespace msgrelay::pap
