#include "smpp/reader_stream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/clock.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/reader_answers.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kSource = "WaitForResponseSMPP";
constexpr int kPieceWaitMs = 15000;      // silence allowed between two pieces of one PDU
constexpr uint32_t kAssemblyMs = 15000;  // a PDU must be complete this long after it began

void SetLinkError(int* linkError) {
    if (linkError != nullptr) {
        *linkError = 1;
    }
}

// Texts of the two reading phases: the length bytes, then the rest of the PDU.
struct PhaseTexts {
    const char* recvFailed;
    const char* closed;
};
constexpr PhaseTexts kLengthTexts{"SMPP Debug:  recv failed, WSAGetLastError reports %lu",
                                  "SMPP Debug:  recv failed, not enough data"};
constexpr PhaseTexts kBodyTexts{"SMPP Debug:  recv 2 failed, WSAGetLastError reports %lu",
                                "SMPP Debug:  ioctlsocket 2 failed, no data"};

enum class Assembly : uint8_t { kDone, kIdle, kFailed };

// Reads until `pdu` holds `need` bytes. kFailed (link error set, logged) when the peer closes,
// a socket call fails, or the PDU does not complete in time. kIdle when not one byte of a new
// PDU could be read yet: a TLS record without application data made the socket readable.
Assembly Assemble(const Link& link, std::vector<uint8_t>& pdu, size_t need, uint32_t startTick,
                  const PhaseTexts& texts, int* linkError) {
    size_t have = pdu.size();
    pdu.resize(need);
    for (;;) {
        if (have == need) {
            return Assembly::kDone;
        }
        const int n = ReceiveSome(link, pdu.data() + have, need - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        if (n == kReceiveWouldBlock && have == 0) {
            pdu.clear();
            return Assembly::kIdle;
        }
        if (n == 0) {
            LinkLog(link, kSource, texts.closed);
            break;
        }
        if (n != kReceiveWouldBlock) {
            LinkLogF(link, kSource, texts.recvFailed, static_cast<unsigned long>(errno));
            break;
        }
        if (platform::TickCount() - startTick > kAssemblyMs) {
            LinkLog(link, kSource, "SMPP Timeout C");
            pdu.resize(have);
            LinkDumpReceived(link, pdu);
            break;
        }
        const WaitOutcome wait = WaitReadable(link, kPieceWaitMs);
        if (wait == WaitOutcome::kError) {
            LinkLogF(link, kSource, "SMPP Debug:  select 2 failed, WSAGetLastError reports %lu",
                     static_cast<unsigned long>(errno));
            break;
        }
        if (wait == WaitOutcome::kTimeout) {
            LinkLog(link, kSource, "SMPP Timeout A");
            pdu.resize(have);
            LinkDumpReceived(link, pdu);
            break;
        }
    }
    pdu.resize(have);
    SetLinkError(linkError);
    return Assembly::kFailed;
}

// A command_length outside 16..4096: the rest of the header is taken when it is already
// there, so the generic_nack can echo its sequence; nothing is waited for.
void RefuseLength(const Link& link, std::vector<uint8_t>& pdu, uint32_t length, int* linkError) {
    LinkLog(link, kSource,
            length > kMaxPduSize ? "SMPP Debug:  recv failed, SMPP packet size exceeds max length"
                                 : "SMPP Debug:  recv failed, SMPP packet size below header size");
    size_t have = pdu.size();
    pdu.resize(kHeaderSize);
    while (have < kHeaderSize) {
        const int n = ReceiveSome(link, pdu.data() + have, kHeaderSize - have);
        if (n <= 0) {
            break;
        }
        have += static_cast<size_t>(n);
    }
    pdu.resize(have);
    LinkDumpReceived(link, pdu);
    const uint32_t sequence = have == kHeaderSize ? ReadU32(pdu, 12) : 0;
    SendAnswer(link, EncodeHeaderOnly(command::kGenericNack, status::kInvCmdLen, sequence));
    SetLinkError(linkError);
}

}  // namespace

StreamRead ReadOnePdu(const Link& link, StreamWait wait, std::vector<uint8_t>& pdu,
                      int* linkError) {
    pdu.clear();
    const WaitOutcome ready = WaitReadable(link, wait.pollMs);
    if (ready == WaitOutcome::kError) {
        LinkLogF(link, kSource, "SMPP Debug:  select failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        SetLinkError(linkError);
        if (wait.logTimeouts) {
            LinkLog(link, kSource, "SMPP select timeout");
        }
        return StreamRead::kBroken;
    }
    if (ready == WaitOutcome::kTimeout) {
        const long waiting = wait.returnOnIdle ? 0 : BytesWaiting(link);
        if (waiting <= 0) {
            if (wait.logTimeouts) {
                LinkLog(link, kSource, "SMPP select timeout");
            }
            return StreamRead::kNothing;
        }
        LinkLogF(link, kSource,
                 "SMPP Debug:  ioctlsocket reports %u bytes to read, but select failed",
                 static_cast<unsigned>(waiting));
    }
    const long waiting = BytesWaiting(link);
    if (waiting < 0) {
        LinkLogF(link, kSource, "SMPP Debug:  ioctlsocket failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        SetLinkError(linkError);
        return StreamRead::kBroken;
    }
    if (waiting == 0) {
        // Readable with nothing to read: the peer has closed its side.
        shutdown(link.socket, SHUT_WR);
        LinkLog(link, kSource, "SMPP Debug:  ioctlsocket failed, no data");
        return StreamRead::kNothing;
    }

    const uint32_t startTick = platform::TickCount();
    const Assembly lengthBytes = Assemble(link, pdu, 4, startTick, kLengthTexts, linkError);
    if (lengthBytes != Assembly::kDone) {
        return lengthBytes == Assembly::kIdle ? StreamRead::kIdle : StreamRead::kBroken;
    }
    const uint32_t length = ReadU32(pdu, 0);
    if (length < kHeaderSize || length > kMaxPduSize) {
        RefuseLength(link, pdu, length, linkError);
        return StreamRead::kBroken;
    }
    if (Assemble(link, pdu, length, startTick, kBodyTexts, linkError) != Assembly::kDone) {
        return StreamRead::kBroken;
    }
    return StreamRead::kPdu;
}

}  // namespace msgrelay::smpp
