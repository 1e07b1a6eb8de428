// Fuzzes everything that reads SMPP bytes from a peer: the PDU reader and dispatcher in its three
// modes (with the inbound parser, the server-side submission parser and the window matching
// behind it), the stream framer and the decoder.
//
// The input's first byte picks the reader mode and, in client mode, whether the route queues
// inbound messages for the gateway's receive-queue thread (then handed over and acknowledged
// before the input ends); the rest is what the peer sends. The bytes are
// written into one end of a socket pair whose sending side is then shut, so every read ends
// either with a whole PDU or with the peer gone, and the reader never waits.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "smpp/callbacks.h"
#include "smpp/inbound_parser.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_framer.h"
#include "smpp/reader.h"
#include "smpp/receive_queue.h"

namespace {

using namespace msgrelay::smpp;

constexpr size_t kMaxInput = 32 * 1024;  // stays below a socket pair's buffer

int AcceptInbound(const char*, const char*, const char*, int, int, const char*, const char*,
                  unsigned, int, const char*, char* options) {
    // Ask for a message id back, as the gateway does for submit_sm on a client link.
    std::snprintf(options, PDULINK_OPTIONS_SIZE, "SMSCMsgId=fz1;");
    return 1;
}

int AcceptSubmission(const char*, const char*, const char*, const char*, int, int, const char*,
                     const char*, unsigned, int, const char*, char* messageIdOut, const char*) {
    std::snprintf(messageIdOut, PDULINK_MESSAGE_ID_SIZE, "fz2");
    return 0;
}

void NoActivity(int, int) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private settings home with receipt tracking on (the default) and debug logging off.
    char home[] = "/tmp/msgrelay-fuzz-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::abort();
    }
    setenv("MSGRELAY_HOME", home, 1);
    const std::string ini = std::string(home) + "/SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fputs("[SMSGW]\r\nDebug=No\r\nAsyncReceiveMessages=Yes\r\n[SMPP]\r\n"
                   "CommandTimeout=1\r\n[SMPP - fuzzq]\r\nWindowSize=2\r\n",
                   f);
        std::fclose(f);
    }
    SetClientReceiveCallback(AcceptInbound);
    SetServerReceiveCallback(AcceptSubmission);
    SetServerActivityCallback(NoActivity);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const auto mode = static_cast<ReaderMode>(data[0] % 3);
    const char* const section = (data[0] / 3) % 2 == 1 ? "SMPP - fuzzq" : "SMPP - fuzz";
    const std::span<const uint8_t> stream(data + 1, size - 1);

    // The pure layers first: decoder on the front of the stream, framer over all of it.
    (void)Decode(stream);
    PduFramer framer;
    framer.Feed(stream);
    for (;;) {
        PduFramer::Frame frame = framer.Next();
        if (frame.outcome != PduFramer::Outcome::kPdu) {
            break;
        }
        (void)ParseInboundMessage(section, frame.pdu);
    }

    // The reader over a socket, as a peer would send the bytes.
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
    const Link link{pair[0], nullptr};
    std::vector<uint8_t> response;
    const AwaitedRequest request{0x00000004, 2};  // as if a submit_sm were outstanding
    for (int pass = 0; pass < 64; ++pass) {
        int linkError = 0;
        const int got =
            WaitForResponseSMPP(link, section, request, response, 0, mode, "fuzz", &linkError);
        if (got == 0 && (linkError != 0 || response.empty())) {
            break;
        }
    }
    // What the reader queued is parsed, handed over and acknowledged as the route would, so
    // nothing outlives the connection.
    ReceiveFromAsyncQ(section);
    CheckSmppReceiveAsyncQ(link, section);
    close(pair[0]);
    close(pair[1]);
    return 0;
}
