#include "smpp/reader_answers.h"

#include <sys/socket.h>

#include "platform/clock.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

namespace {

constexpr size_t kMaxMessageIdLength = 64;  // message_id is a C-string of at most 65 octets
constexpr size_t kMaxHeldAnswers = 4096;    // bytes of answers held back for one send
constexpr uint64_t kMaxHoldMs = 10;         // answers held this long go out before the next message

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> MessageResponse(uint32_t requestId, uint32_t status, uint32_t sequence,
                                     std::string_view messageId) {
    if (requestId == command::kDeliverSm) {
        messageId = {};
    }
    messageId = messageId.substr(0, kMaxMessageIdLength);
    // An id handed back by a callback may hold a NUL; the C-string ends there.
    messageId = messageId.substr(0, messageId.find('\0'));
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + messageId.size() + 1);
    AppendU32(out, static_cast<uint32_t>(kHeaderSize + messageId.size() + 1));
    AppendU32(out, ResponseIdFor(requestId));
    AppendU32(out, status);
    AppendU32(out, sequence);
    out.insert(out.end(), messageId.begin(), messageId.end());
    out.push_back(0);
    return out;
}

namespace {

// Sends answers that were dumped already.
bool SendWhole(const Link& link, std::span<const uint8_t> bytes) {
    if (SendData(link, bytes) == static_cast<int>(bytes.size())) {
        return true;
    }
    // An answer that did not go out whole (a peer that stopped reading until the send stalled,
    // or a broken link) leaves the stream cut in the middle of a PDU: nothing sent after it could
    // be read in step. The link is over; shut it down so every later check finds it lost
    // instead of stalling once more for each PDU the peer still sends.
    shutdown(link.socket, SHUT_RDWR);
    return false;
}

}  // namespace

bool SendAnswer(const Link& link, std::span<const uint8_t> answer) {
    if (!CheckLinkStatus(link)) {
        return false;
    }
    LinkDumpSent(link, answer);
    return SendWhole(link, answer);
}

bool SendOrHoldAnswer(const Link& link, ReadAhead& buffer, std::span<const uint8_t> answer) {
    ReadAhead::HeldAnswers& held = buffer.Answers();
    const bool burstGoesOn = buffer.NextIsWholeMessage();
    if (held.bytes.empty() && !burstGoesOn) {
        return SendAnswer(link, answer);
    }
    LinkDumpSent(link, answer);
    if (held.bytes.empty()) {
        held.sinceMs = platform::MonotonicMs();
    }
    held.bytes.insert(held.bytes.end(), answer.begin(), answer.end());
    if (burstGoesOn && held.bytes.size() < kMaxHeldAnswers) {
        return true;
    }
    return SendHeldAnswers(link, buffer);
}

void SendLongHeldAnswers(const Link& link, ReadAhead& buffer) {
    const ReadAhead::HeldAnswers& held = buffer.Answers();
    if (!held.bytes.empty() && platform::MonotonicMs() - held.sinceMs >= kMaxHoldMs) {
        SendHeldAnswers(link, buffer);
    }
}

bool SendHeldAnswers(const Link& link, ReadAhead& buffer) {
    std::vector<uint8_t>& held = buffer.Answers().bytes;
    if (held.empty()) {
        return true;
    }
    const bool sent = CheckLinkStatus(link) && SendWhole(link, held);
    held.clear();
    return sent;
}

uint32_t ResponseStatus(std::span<const uint8_t> response) {
    if (response.size() < kHeaderSize) {
        return status::kSysErr;
    }
    const uint32_t status = ReadU32(response, 8);
    if (ReadU32(response, 4) == command::kGenericNack && status == status::kOk) {
        return status::kSysErr;
    }
    return status;
}

}  // namespace msgrelay::smpp
