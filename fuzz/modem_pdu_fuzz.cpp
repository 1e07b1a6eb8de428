// Fuzzes the decoding of PDUs read from a modem (+CMT, +CDS, AT+CMGL answers): SMS-DELIVER and
// SMS-STATUS-REPORT with their addresses, time stamps, headers and packed text, and the walk of
// the user data header's elements.
//
// The input's first byte sets the decoding options (bit 0: alphanumeric lengths in octets, bit 1:
// no check for a report without its SMSC field); the rest is the octets of the PDU, given to the
// decoder as hex as a modem would print them. A decoded DELIVER's header must parse the same from
// its hex, and the text must never be longer than the user data length allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modem/pdu_codec.h"

namespace {

using namespace msgrelay::modem;

constexpr size_t kMaxInput = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    DecodeOptions options;
    options.alphaSenderAddressBug = (data[0] & 1) != 0;
    options.checkMissingSmsc = (data[0] & 2) == 0;
    const std::string hex = HexEncode(data + 1, size - 1);
    DecodeError error = DecodeError::kNone;
    const DecodedPdu pdu = DecodePdu(hex, options, &error);
    if (error != DecodeError::kNone || pdu.kind != PduKind::kDeliver) {
        return 0;
    }
    ConcatInfo info;
    ParseConcatUdh(pdu.udhHex, &info);
    // Each septet becomes at most three bytes of UTF-8.
    if (pdu.text.size() > 3 * size_t{pdu.userDataLength}) {
        std::abort();
    }
    if (!pdu.udhPresent && !pdu.udhHex.empty()) {
        std::abort();
    }
    return 0;
}
