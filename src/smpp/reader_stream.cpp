#include "smpp/reader_stream.h"

#include <sys/socket.h>

#include <algorithm>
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

const PhaseTexts& TextsFor(const ReadAhead& buffer) {
    return buffer.Held().size() < 4 ? kLengthTexts : kBodyTexts;
}

// The stream lost its boundary: what is held can never be read in step again, and neither can
// anything the peer sends after it, so the link is shut down in both directions. Callers that
// get no link error back (a submission or enquire_link waiting for its response) then find the
// link down at their next check, and the gateway connects again instead of reading a stream out
// of step.
StreamRead Broken(const Link& link, ReadAhead& buffer, int* linkError) {
    buffer.Drop();
    shutdown(link.socket, SHUT_RDWR);
    SetLinkError(linkError);
    return StreamRead::kBroken;
}

// A command_length outside 16..4096: the rest of the header is taken when it is already
// there, so the generic_nack can echo its sequence; nothing is waited for.
StreamRead RefuseLength(const Link& link, ReadAhead& buffer, uint32_t length, int* linkError) {
    LinkLog(link, kSource,
            length > kMaxPduSize ? "SMPP Debug:  recv failed, SMPP packet size exceeds max length"
                                 : "SMPP Debug:  recv failed, SMPP packet size below header size");
    while (buffer.Held().size() < kHeaderSize && buffer.Refill(link) > 0) {
    }
    const std::span<const uint8_t> held = buffer.Held();
    const std::span<const uint8_t> header = held.first(std::min(held.size(), kHeaderSize));
    LinkDumpReceived(link, header);
    const uint32_t sequence = header.size() == kHeaderSize ? ReadU32(header, 12) : 0;
    SendAnswer(link, EncodeHeaderOnly(command::kGenericNack, status::kInvCmdLen, sequence));
    return Broken(link, buffer, linkError);
}

// A receive failed with the buffer empty, at a PDU boundary. The link is probed the way a
// reader that polls first would have seen it: a descriptor poll refuses is an error, a socket
// that reports itself readable with nothing to read has been closed or reset by the peer.
StreamRead ClassifyFailure(const Link& link, ReadAhead& buffer, StreamWait wait, int receiveErrno,
                           int* linkError) {
    const WaitOutcome ready = WaitReadable(link, 0);
    if (ready == WaitOutcome::kError) {
        LinkLogF(link, kSource, "SMPP Debug:  select failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        if (wait.logTimeouts) {
            LinkLog(link, kSource, "SMPP select timeout");
        }
        return Broken(link, buffer, linkError);
    }
    if (ready == WaitOutcome::kTimeout) {
        return StreamRead::kNothing;
    }
    const long waiting = BytesWaiting(link);
    if (waiting < 0) {
        LinkLogF(link, kSource, "SMPP Debug:  ioctlsocket failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        return Broken(link, buffer, linkError);
    }
    if (waiting == 0) {
        shutdown(link.socket, SHUT_WR);
        LinkLog(link, kSource, "SMPP Debug:  ioctlsocket failed, no data");
        buffer.Drop();
        return StreamRead::kClosed;
    }
    LinkLogF(link, kSource, kLengthTexts.recvFailed, static_cast<unsigned long>(receiveErrno));
    return Broken(link, buffer, linkError);
}

enum class FirstByte : uint8_t { kReadable, kNothing, kBroken, kWoken };

// Waits up to wait.pollMs for the first byte of the next PDU.
FirstByte WaitForFirstByte(const Link& link, ReadAhead& buffer, StreamWait wait, int* linkError) {
    const WaitOutcome ready = wait.pollMs == 0
                                  ? WaitOutcome::kTimeout
                                  : WaitReadable(link, wait.pollMs, wait.wakeFd);
    if (ready == WaitOutcome::kWoken) {
        return FirstByte::kWoken;
    }
    if (ready == WaitOutcome::kError) {
        LinkLogF(link, kSource, "SMPP Debug:  select failed, WSAGetLastError reports %lu",
                 static_cast<unsigned long>(errno));
        if (wait.logTimeouts) {
            LinkLog(link, kSource, "SMPP select timeout");
        }
        Broken(link, buffer, linkError);
        return FirstByte::kBroken;
    }
    if (ready == WaitOutcome::kReadable) {
        return FirstByte::kReadable;
    }
    const long waiting = wait.returnOnIdle ? 0 : BytesWaiting(link);
    if (waiting <= 0) {
        if (wait.logTimeouts) {
            LinkLog(link, kSource, "SMPP select timeout");
        }
        return FirstByte::kNothing;
    }
    LinkLogF(link, kSource, "SMPP Debug:  ioctlsocket reports %u bytes to read, but select failed",
             static_cast<unsigned>(waiting));
    return FirstByte::kReadable;
}

}  // namespace

StreamRead ReadOnePdu(const Link& link, ReadAhead& buffer, StreamWait wait,
                      std::vector<uint8_t>& pdu, int* linkError) {
    pdu.clear();
    bool woken = false;  // the socket was reported readable since the last byte arrived
    for (;;) {
        const std::span<const uint8_t> held = buffer.Held();
        if (held.size() >= 4) {
            const uint32_t length = ReadU32(held, 0);
            if (length < kHeaderSize || length > kMaxPduSize) {
                return RefuseLength(link, buffer, length, linkError);
            }
            if (held.size() >= length) {
                pdu.assign(held.begin(), held.begin() + length);
                buffer.Consume(length);
                return StreamRead::kPdu;
            }
        }
        const uint32_t now = platform::TickCount();
        const uint32_t startTick = held.empty() ? now : buffer.AssemblyStart(now);

        // A zero-timeout pass asks the socket again only while it may hold more.
        const int n =
            wait.returnOnIdle && buffer.Drained() ? kReceiveWouldBlock : buffer.Refill(link);
        if (n > 0) {
            woken = false;
            continue;
        }
        if (n == 0) {
            if (held.empty()) {
                // The peer has closed its side between PDUs.
                shutdown(link.socket, SHUT_WR);
                LinkLog(link, kSource, "SMPP Debug:  ioctlsocket failed, no data");
                buffer.Drop();
                return StreamRead::kClosed;
            }
            LinkLog(link, kSource, TextsFor(buffer).closed);
            return Broken(link, buffer, linkError);
        }
        if (n != kReceiveWouldBlock) {
            if (held.empty()) {
                return ClassifyFailure(link, buffer, wait, errno, linkError);
            }
            LinkLogF(link, kSource, TextsFor(buffer).recvFailed, static_cast<unsigned long>(errno));
            return Broken(link, buffer, linkError);
        }

        if (held.empty()) {
            if (woken) {
                return StreamRead::kIdle;  // readable, yet no application byte came
            }
            const FirstByte first = WaitForFirstByte(link, buffer, wait, linkError);
            if (first == FirstByte::kWoken) {
                return StreamRead::kWoken;
            }
            if (first != FirstByte::kReadable) {
                return first == FirstByte::kNothing ? StreamRead::kNothing : StreamRead::kBroken;
            }
            woken = true;
            continue;
        }

        // A PDU has begun and its rest is not here yet.
        if (now - startTick > kAssemblyMs) {
            LinkLog(link, kSource, "SMPP Timeout C");
            LinkDumpReceived(link, buffer.Held());
            return Broken(link, buffer, linkError);
        }
        if (wait.returnOnIdle) {
            return StreamRead::kNothing;
        }
        const WaitOutcome piece = WaitReadable(link, kPieceWaitMs);
        if (piece == WaitOutcome::kError) {
            LinkLogF(link, kSource, "SMPP Debug:  select 2 failed, WSAGetLastError reports %lu",
                     static_cast<unsigned long>(errno));
            return Broken(link, buffer, linkError);
        }
        if (piece == WaitOutcome::kTimeout) {
            LinkLog(link, kSource, "SMPP Timeout A");
            LinkDumpReceived(link, buffer.Held());
            return Broken(link, buffer, linkError);
        }
    }
}

}  // namespace msgrelay::smpp
