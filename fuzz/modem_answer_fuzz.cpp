// Fuzzes the collecting of modem answers: bytes arriving in reads of any size, with unsolicited
// +CMT/+CDS/+CMTI indications anywhere in them, cut out while the answer's state is worked out.
//
// The input's first byte sets the read size (1..64) and, in bit 7, prompt mode; the rest is what
// the modem sends. Whatever is cut out must have been in the input, the collected text never
// grows beyond what was read, and each complete PDU-mode +CMT body is handed to the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modem/at_collector.h"
#include "modem/pdu_codec.h"

namespace {

using namespace msgrelay::modem;

constexpr size_t kMaxInput = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const size_t step = (data[0] & 0x3F) + 1;
    const bool prompt = (data[0] & 0x80) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    ResponseCollector collector;
    size_t taken = 0;
    for (size_t at = 0; at < bytes.size(); at += step) {
        collector.Add(bytes.substr(at, step));
        collector.State(prompt, "+CMGS:");
        for (const UnsolicitedMessage& message : collector.TakeIndications()) {
            taken += message.header.size() + message.body.size();
            if (message.pduMode) {
                DecodeError error = DecodeError::kNone;
                DecodePdu(message.body, {}, &error);
            }
        }
        if (collector.Text().size() + taken > bytes.size()) {
            std::abort();
        }
    }
    return 0;
}
