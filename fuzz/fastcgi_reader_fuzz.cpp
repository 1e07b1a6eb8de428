// The FastCGI record reader on what a worker might send: the first byte sets how many bytes
// arrive at a time, the second the request id waited for (0 included), the rest is the stream.
// Checks what must hold whatever arrives: output never past its limit, and once the answer has
// ended or failed, nothing more is taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "php/fastcgi_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t block = (data[0] % 32) + 1;
    const uint16_t requestId = data[1] % 4;
    constexpr size_t kLimit = 4096;
    msgrelay::php::FcgiReader reader(requestId, kLimit);
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;
    for (size_t at = 0; at < length; at += block) {
        const size_t piece = std::min(block, length - at);
        const bool reading = reader.GetState() == msgrelay::php::FcgiReader::State::kReading;
        const size_t used = reader.Feed(stream + at, piece);
        if (used > piece || (!reading && used != 0) || reader.Output().size() > kLimit) {
            abort();
        }
    }
    return 0;
}
