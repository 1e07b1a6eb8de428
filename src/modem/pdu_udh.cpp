// The concatenation and port elements of a user data header.
#include <algorithm>
#include <vector>

#include "modem/pdu_codec.h"
#include "textcodec/text_codec.h"

namespace msgrelay::modem {
namespace {

constexpr size_t kMaxUdhOctets = 149;

}  // namespace

bool ParseConcatUdh(std::string_view udhHex, ConcatInfo* info) {
    *info = ConcatInfo{};
    // Takes one octet more than 149 so the length octet and 149 header octets can both arrive.
    const std::vector<uint8_t> octets = textcodec::LeadingHexOctets(udhHex, kMaxUdhOctets + 1);
    if (octets.empty()) {
        return false;
    }
    // The header's own length bounds the walk as much as the octets that arrived do.
    const size_t end = std::min<size_t>(octets.size(), size_t{octets[0]} + 1);
    size_t at = 1;
    while (at + 2 <= end) {
        const uint8_t iei = octets[at];
        const size_t length = octets[at + 1];
        const size_t data = at + 2;
        // An element that overruns the header ends the walk. Values taken from earlier elements
        // are kept.
        if (data + length > end) {
            break;
        }
        const uint8_t* d = &octets[data];
        // IEI 00 carries an 8-bit reference, 08 a 16-bit one, and 05 16-bit ports. Any other
        // element is stepped over by its length.
        if (iei == 0x00 && length >= 3) {
            info->reference = d[0];
            info->reference8 = d[0];
            info->total = d[1];
            info->sequence = d[2];
        } else if (iei == 0x08 && length >= 4) {
            info->reference = static_cast<uint16_t>(d[0] << 8 | d[1]);
            info->reference8 = d[1];
            info->total = d[2];
            info->sequence = d[3];
        } else if (iei == 0x05 && length >= 2) {
            info->hasPorts = true;
            info->destinationPort = static_cast<uint16_t>(d[0] << 8 | d[1]);
            if (length >= 4) {
                info->sourcePort = static_cast<uint16_t>(d[2] << 8 | d[3]);
            }
        }
        at = data + length;
    }
    return info->total != 0 && info->sequence != 0;
}

}  // namespace msgrelay::modem
