// Fuzzes everything that reads UCP bytes from an SMSC: the frame cutter and decoder, the reading
// of messages and notifications into the receive callback's terms, the debug log's masking, and
// a session serving the bytes as they would arrive on a link (answers, refusals, the callback).
//
// The input's first byte sets how many bytes the cutter is fed at a time (1..64); the rest is
// what the SMSC sends. Every frame that decodes must encode again into a frame that decodes to
// the same fields.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "emilink/ucp_callbacks.h"
#include "emilink/ucp_codec.h"
#include "emilink/ucp_framer.h"
#include "emilink/ucp_messages.h"
#include "emilink/ucp_session.h"

namespace {

using namespace msgrelay::emilink;

constexpr size_t kMaxInput = 32 * 1024;  // stays below a socket pair's buffer

int calls = 0;

int Receive(const char*, const char*, const char*, int, int, const char*, const char*, unsigned,
            int, const char*, char*) {
    return ++calls % 2 == 0 ? 1 : -1;  // stored and refused in turn
}

void CheckRoundTrip(const UcpMessage& message) {
    size_t length = kHeaderChars + 2;
    for (const std::string& field : message.fields) {
        length += field.size() + 1;
    }
    if (length > kMaxFrameChars) {
        return;  // padding the trailing fields of a frame near the cap takes it over
    }
    const std::optional<std::string> frame = Encode(message);
    if (!frame) {
        std::abort();  // a decoded message always fits its own layout
    }
    const DecodeResult again = Decode(std::string_view(*frame).substr(1, frame->size() - 2));
    if (again.status != DecodeStatus::kOk || again.message.fields != message.fields ||
        again.message.ot != message.ot || again.message.trn != message.trn) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetReceiveCallback(Receive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const size_t chunk = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    UcpFramer framer;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        framer.Feed(stream.substr(at, chunk));
        if (framer.pending() > kMaxFrameChars + 1) {
            std::abort();
        }
        for (;;) {
            UcpFramer::Frame frame = framer.Next();
            if (frame.outcome == UcpFramer::Outcome::kNeedMore) {
                break;
            }
            (void)MaskedFrameText(frame.raw);
            if (frame.outcome != UcpFramer::Outcome::kFrame) {
                continue;
            }
            const UcpMessage& message = frame.decoded.message;
            (void)Describe(message);
            CheckRoundTrip(message);
            std::string detail;
            (void)ReadInbound(message, &detail);
        }
    }

    // A session serving the same bytes from a socket, answering into the pair.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    size_t written = 0;
    while (written < stream.size()) {
        const ssize_t n = write(pair[1], stream.data() + written, stream.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    {
        Session session(pair[0], 1, "fuzz");
        SessionSettings settings;
        settings.route = "UCP - fuzz";
        session.Configure(settings);
        for (int pass = 0; pass < 64 && session.Yield(0, "") == 0; ++pass) {
        }
        (void)session.LinkUsable();
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
