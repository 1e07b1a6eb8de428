// Port-addressed (WAP) messages toward a CDMA HTTP SMSC, sent with a route's CDMATemplateWap.
// Pure.
//
// A CDMA network carries a WAP datagram (the data of a message whose UDH has the 16-bit
// application port element, IEI 0x05) in the WAP teleservice as WDP segments, not as GSM
// concatenated messages. The route joins the GSM segments of such a message first, then cuts
// the whole datagram into WDP segments of at most CDMASizeLimit octets (default 112), each sent
// as one request:
//
//   octet 0     message type, 0 (a datagram)
//   octet 1     total number of segments (1 to 255)
//   octet 2     this segment's number, from 0
//   octets 3-6  in segment 0 only: source port, destination port (16 bits each, high first)
//   then        the next part of the datagram
//
// The request's placeholders for them:
//   @@CDMAWAPPDU@@   the segment above as upper-case hex
//   @@CDMAWAPMMTS@@  "1" while more segments follow, "0" on the last (more messages to send)
//   @@Teleservice@@  "WAP" for a port-addressed message, "WEMT" for another one with a UDH,
//                    "WMT" for a plain one (the CDMA teleservices 4100, 4101, 4098)
// Without CDMATemplateWap, or for a message that is not port-addressed, the first two are empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::routing::http_link {

inline constexpr unsigned kDefaultCdmaSizeLimit = 112;
// A segment needs its 7 header octets and room for at least one of the datagram.
inline constexpr unsigned kMinCdmaSizeLimit = 8;
inline constexpr unsigned kMaxCdmaSizeLimit = 255;

struct WapPorts {
    uint16_t destination = 0;
    uint16_t source = 0;
};

// The ports of the 16-bit application port element (IEI 0x05) of the UDH `udhHex`; nullopt
// without one, or when the header is not hex or an element runs past its end.
std::optional<WapPorts> PortsOfUdh(std::string_view udhHex);

// The WDP segments of `datagram` as upper-case hex, in order; empty when it would need more
// than 255 segments. `sizeLimit` outside kMinCdmaSizeLimit..kMaxCdmaSizeLimit is taken as
// kDefaultCdmaSizeLimit. An empty datagram is one segment with the header alone.
std::vector<std::string> CdmaWapSegments(const std::vector<uint8_t>& datagram, WapPorts ports,
                                         unsigned sizeLimit);

// The octets of a message's data hex; nullopt when it is not hex (or has an odd length).
std::optional<std::vector<uint8_t>> OctetsOfHex(std::string_view hex);

// "@@Teleservice@@" of a message.
const char* TeleserviceOf(bool portAddressed, bool hasUdh);

}  // namespace msgrelay::routing::http_link
