/*
 * Provides pure helpers for port-addressed messages toward a CDMA HTTP SMSC: hex to octets, the
 * WAP ports found in a UDH, the WDP segments of a datagram as hex, and the teleservice name. A
 * caller finds the ports with PortsOfUdh, converts the joined data with OctetsOfHex, then cuts it
 * with CdmaWapSegments.
 */
#include "routing/links/http/cdma_wap.h"

#include <algorithm>

namespace msgrelay::routing::http_link {
namespace {

// The header octets of the first segment (type, total, number, two ports) and of the others.
constexpr unsigned kFirstHeader = 7;
// Later segments carry only the type, total and number octets.
constexpr unsigned kHeader = 3;
// The total is written in a single octet.
constexpr unsigned kMaxSegments = 255;

// -1 marks any char that is not a hex digit, in either case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> OctetsOfHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> octets;
    octets.reserve(hex.size() / 2);
    // The length was checked to be even, so hex[i + 1] is always in range.
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        octets.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return octets;
}

namespace {

void AppendHex(std::string& out, uint8_t octet) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[octet >> 4];
    out += kDigits[octet & 0x0F];
}

}  // namespace

std::optional<WapPorts> PortsOfUdh(std::string_view udhHex) {
    const std::optional<std::vector<uint8_t>> udh = OctetsOfHex(udhHex);
    if (!udh || udh->empty()) {
        return std::nullopt;
    }
    // Octet 0 is the header's length; the elements follow as id, length, data.
    const size_t end = std::min<size_t>(udh->size(), 1 + size_t{(*udh)[0]});
    // Each element needs its id and length octets before end; a single trailing octet is ignored.
    for (size_t i = 1; i + 1 < end;) {
        const uint8_t id = (*udh)[i];
        const uint8_t length = (*udh)[i + 1];
        if (i + 2 + length > end) {
            return std::nullopt;
        }
        // The first 0x05 element of length 4 wins, and any other element is skipped. For example,
        // "0605040B8423F0" gives destination 0x0B84 and source 0x23F0.
        if (id == 0x05 && length == 4) {
            const uint8_t* p = udh->data() + i + 2;
            return WapPorts{static_cast<uint16_t>(p[0] << 8 | p[1]),
                            static_cast<uint16_t>(p[2] << 8 | p[3])};
        }
        i += 2 + length;
    }
    return std::nullopt;
}

std::vector<std::string> CdmaWapSegments(const std::vector<uint8_t>& datagram, WapPorts ports,
                                         unsigned sizeLimit) {
    if (sizeLimit < kMinCdmaSizeLimit || sizeLimit > kMaxCdmaSizeLimit) {
        sizeLimit = kDefaultCdmaSizeLimit;
    }
    // With the default limit of 112, the first segment carries 105 datagram octets and each later
    // one carries 109. A 300-octet datagram leaves 195 after the first segment, which needs two
    // more, so the total is 3.
    const size_t firstRoom = sizeLimit - kFirstHeader;
    const size_t room = sizeLimit - kHeader;
    size_t total = 1;
    if (datagram.size() > firstRoom) {
        total += (datagram.size() - firstRoom + room - 1) / room;
    }
    // Over 255 segments returns nothing, rather than letting the one-octet count wrap.
    if (total > kMaxSegments) {
        return {};
    }
    std::vector<std::string> segments;
    size_t at = 0;
    for (size_t number = 0; number < total; ++number) {
        std::string hex;
        AppendHex(hex, 0x00);
        AppendHex(hex, static_cast<uint8_t>(total));
        AppendHex(hex, static_cast<uint8_t>(number));
        if (number == 0) {
            AppendHex(hex, static_cast<uint8_t>(ports.source >> 8));
            AppendHex(hex, static_cast<uint8_t>(ports.source & 0xFF));
            AppendHex(hex, static_cast<uint8_t>(ports.destination >> 8));
            AppendHex(hex, static_cast<uint8_t>(ports.destination & 0xFF));
        }
        // An empty datagram gives take 0, so its single segment is the header alone.
        const size_t take = std::min(datagram.size() - at, number == 0 ? firstRoom : room);
        for (size_t i = 0; i < take; ++i) {
            AppendHex(hex, datagram[at + i]);
        }
        at += take;
        segments.push_back(std::move(hex));
    }
    return segments;
}

// Port addressing wins over a UDH.
const char* TeleserviceOf(bool portAddressed, bool hasUdh) {
    if (portAddressed) {
        return "WAP";
    }
    return hasUdh ? "WEMT" : "WMT";
}

}  // namespace msgrelay::routing::http_link
