// Fuzzes everything that reads CIMD2 bytes from an SMSC: the frame cutter and decoder, the
// reading of messages and status reports into the receive callback's terms (the CIMD text form
// included), the debug log's masking, and a session serving the bytes as they would arrive on a
// link (responses, refusals, the callback).
//
// The input's first byte sets how many bytes the cutter is fed at a time (1..64); the rest is
// what the SMSC sends. Every frame that decodes must encode again into a frame that decodes to
// the same parameters, and no debug text may show a password.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tellink/cimd_callbacks.h"
#include "tellink/cimd_codec.h"
#include "tellink/cimd_framer.h"
#include "tellink/cimd_messages.h"
#include "tellink/cimd_session.h"
#include "tellink/cimd_text.h"

namespace {

using namespace msgrelay::tellink;

constexpr size_t kMaxInput = 32 * 1024;  // stays below a socket pair's buffer

int calls = 0;

int Receive(const char*, const char*, const char*, int, int, const char*, const char*, unsigned,
            int, const char*, char*) {
    return ++calls % 2 == 0 ? 1 : -1;  // stored and refused in turn
}

void CheckRoundTrip(const CimdMessage& message) {
    size_t length = kHeaderChars + 2;
    for (const std::string& value : message.values) {
        length += value.empty() ? 0 : value.size() + 5;
    }
    if (length > kMaxFrameChars) {
        return;  // a frame near the cap that came without a checksum gains one
    }
    const std::optional<std::string> frame = Encode(message);
    if (!frame) {
        std::abort();  // a decoded message always fits its own table
    }
    const DecodeResult again = Decode(std::string_view(*frame).substr(1, frame->size() - 2));
    if (again.status != DecodeStatus::kOk || again.message.values != message.values ||
        again.message.op != message.op || again.message.packet != message.packet) {
        std::abort();
    }
}

void CheckMasked(const CimdMessage& message, const std::string& raw) {
    const std::string_view password = message.Get(param::kPassword);
    if (password.empty()) {
        return;
    }
    // A password item always stands after a TAB and before the next; user data may quote
    // "011:" but holds no TAB.
    if (password != "****" &&
        MaskedFrameText(raw).find("\t011:" + std::string(password) + "\t") != std::string::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetReceiveCallbackEx(Receive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const size_t chunk = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)CimdTextToUtf8(stream);
    CimdFramer framer;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        framer.Feed(stream.substr(at, chunk));
        if (framer.pending() > kMaxFrameChars + 1) {
            std::abort();
        }
        for (;;) {
            CimdFramer::Frame frame = framer.Next();
            if (frame.outcome == CimdFramer::Outcome::kNeedMore) {
                break;
            }
            (void)MaskedFrameText(frame.raw);
            if (frame.outcome != CimdFramer::Outcome::kFrame) {
                continue;
            }
            const CimdMessage& message = frame.decoded.message;
            (void)Describe(message);
            CheckRoundTrip(message);
            CheckMasked(message, frame.raw);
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
        settings.route = "CIMD - fuzz";
        session.Configure(settings);
        for (int pass = 0; pass < 64 && session.Yield(0, "") == 0; ++pass) {
        }
        (void)session.LinkUsable();
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
