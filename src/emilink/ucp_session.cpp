/*
 * Runs one UCP connection. It sends operations under a TRN, waits for their results while serving
 * whatever the SMSC sends in between, and hands received messages to the receive callback. Every
 * read goes through ReadOnce, which feeds the framer and dispatches each complete frame. A result
 * goes to TakeResult, which marks its pending_ entry answered, and an operation goes to
 * ServeOperation, which answers at once. StartOperation and Await share pending_: an entry lives
 * from its send until Await takes its result, times it out or finds the link broken. broken_ is
 * set by a failed send or read, and after that operations return EMILINK_LINK_LOST.
 */
#include "emilink/ucp_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "emilink/emilink.h"
#include "emilink/ucp_callbacks.h"
#include "emilink/ucp_debug_log.h"
#include "emilink/ucp_error_text.h"
#include "emilink/ucp_fields.h"
#include "textlink/pending_window.h"
#include "textlink/socket_io.h"

namespace msgrelay::emilink {
namespace {

using Clock = std::chrono::steady_clock;

// Reads one Yield makes without waiting after the first, so a flood cannot hold the caller.
constexpr int kYieldReads = 64;

// Reads the EC digits as a decimal number: "06" gives 6, while "" and "00" give 0 and so become
// kSyntaxError.
int ErrorCodeOf(std::string_view ec) {
    int value = 0;
    for (char c : ec) {
        value = value * 10 + (c - '0');
    }
    // A negative result without a code still has to read as a failure.
    return value > 0 ? value : ec::kSyntaxError;
}

}  // namespace

Session::Session(int fd, uint32_t connectionId, std::string peer)
    : fd_(fd), connectionId_(connectionId), peer_(std::move(peer)) {}

void Session::Configure(SessionSettings settings) {
    // The window is capped at 99 so it never needs more TRNs than 00 to 99 offer. A timeout of
    // zero or less becomes 30 seconds.
    settings.windowSize = std::clamp(settings.windowSize, 1, 99);
    if (settings.timeout.count() <= 0) {
        settings.timeout = std::chrono::seconds(30);
    }
    settings_ = std::move(settings);
}

size_t Session::unanswered() const {
    return textlink::Unanswered(pending_);
}

void Session::Log(std::string_view operation, std::string_view message) {
    ProcessUcpDebugLog().ConnectionLine(connectionId_, peer_, operation, message);
}

int Session::Login() {
    if (settings_.userName.empty()) {
        return 0;  // the SMSC knows the gateway by its address
    }
    // TRN 0 is only a placeholder here, since StartOperation chooses the real one.
    UcpMessage login = BuildLogin(settings_.userName, settings_.password, 0);
    int trn = 0;
    if (const int status = StartOperation(login, &trn); status != 0) {
        return status;
    }
    std::string sm;
    const int status = Await(trn, &sm);
    // Only a positive status, which is the SMSC's EC, is logged as a refusal. Other non-zero
    // results are returned without a log line here.
    if (status > 0) {
        char text[256];
        std::snprintf(text, sizeof text, "login refused: %02d %s (%s)", status, ErrorText(status),
                      sm.c_str());
        Log("UCPBind", text);
    } else if (status == 0) {
        Log("UCPBind", "logged in as " + settings_.userName);
    }
    return status;
}

int Session::Submit(const SubmitRequest& request, std::string* messageId) {
    int trn = 0;
    if (const int status = StartSubmit(request, &trn); status != 0) {
        return status;
    }
    return Await(trn, messageId);
}

int Session::StartSubmit(const SubmitRequest& request, int* trn) {
    // Works on a copy, so the caller's request is left unchanged. The configured sender replaces
    // the request's sender when override is on, or fills in a missing one. Either the request or
    // the settings can turn on receiptsDisabled and enrouteReports.
    SubmitRequest effective = request;
    if (!settings_.senderAddress.empty() &&
        (settings_.senderAddressOverride || request.sender.empty())) {
        effective.sender = settings_.senderAddress;
    }
    effective.receiptsDisabled = effective.receiptsDisabled || settings_.receiptsDisabled;
    effective.enrouteReports = effective.enrouteReports || settings_.enrouteReports;
    BuiltSubmit built = BuildSubmit(effective, 0);
    // A refused build never reaches the wire and takes no TRN.
    if (built.status != 0) {
        Log("UCPSubmitMessage", "not sent: " + built.detail);
        return built.status;
    }
    return StartOperation(built.message, trn);
}

int Session::Alert() {
    // Uses the user name when it is all digits, else the configured sender. BuildAlert leaves AdC
    // out if the chosen address is not numeric.
    const std::string& address =
        IsNumericAddress(settings_.userName) ? settings_.userName : settings_.senderAddress;
    UcpMessage alert = BuildAlert(address, 0);
    int trn = 0;
    if (const int status = StartOperation(alert, &trn); status != 0) {
        return status;
    }
    std::string sm;
    return Await(trn, &sm);
}

int Session::StartOperation(UcpMessage& message, int* trn) {
    // The window must have room before a TRN is chosen. The entry is recorded only after the send
    // succeeds, so a failed send leaves pending_ as it was.
    if (broken_) {
        return EMILINK_LINK_LOST;
    }
    if (const int status = WaitForRoom(); status != 0) {
        return status;
    }
    // The next TRN no entry holds (an answered one waits there until it is awaited).
    int candidate = nextTrn_;
    // Searches at most 100 TRNs from nextTrn_. With 03 and 04 in use and nextTrn_ at 03, the
    // message gets 05 and nextTrn_ becomes 06; after 99 comes 00.
    for (int tries = 0; tries < 100 && pending_.count(candidate) != 0; ++tries) {
        candidate = (candidate + 1) % 100;
    }
    if (pending_.count(candidate) != 0) {
        return EMILINK_NO_RESPONSE;
    }
    nextTrn_ = (candidate + 1) % 100;
    message.trn = candidate;
    if (const int status = SendFrame(message); status != 0) {
        return status;
    }
    Pending& entry = pending_[candidate];
    entry.ot = message.ot;
    entry.sentAt = Clock::now();
    *trn = candidate;
    return 0;
}

// Passes ReadOnce as the reader, so the link keeps being served while the shared helper waits for
// room, with EMILINK_NO_RESPONSE as its failure result.
int Session::WaitForRoom() {
    return textlink::WaitForRoom(pending_, static_cast<size_t>(settings_.windowSize),
                                 settings_.timeout, EMILINK_NO_RESPONSE,
                                 [this](int waitMs) { return ReadOnce(waitMs); });
}

// Reads until the entry is answered, expires or the link breaks. Every exit except an unknown TRN
// removes the entry, which frees its TRN. The deadline runs from sentAt, so time spent before
// Await is called counts against it.
int Session::Await(int trn, std::string* sm) {
    for (;;) {
        const auto it = pending_.find(trn);
        if (it == pending_.end()) {
            return EMILINK_NO_RESPONSE;
        }
        Pending& entry = it->second;
        // A result that arrived before the link broke is still returned below.
        if (broken_ && !entry.answered) {
            pending_.erase(it);
            return EMILINK_LINK_LOST;
        }
        if (entry.answered) {
            const int status = entry.status;
            *sm = std::move(entry.sm);
            pending_.erase(it);
            return status;
        }
        const Clock::time_point deadline = entry.sentAt + settings_.timeout;
        if (Clock::now() >= deadline) {
            char text[64];
            std::snprintf(text, sizeof text, "no result for TRN %02d", trn);
            Log(OperationName(entry.ot), text);
            pending_.erase(it);
            return EMILINK_NO_RESPONSE;
        }
        // Waits no later than the deadline. A read that times out returns kTimedOut, which is
        // positive, so the loop goes round to the deadline check again.
        const int status = ReadOnce(textlink::MillisecondsUntil(deadline));
        if (status < 0) {
            pending_.erase(trn);
            return status;
        }
    }
}

// Makes one read with the caller's wait, then up to 64 reads that do not wait, stopping at the
// first that finds nothing or fails. kTimedOut is reported as 0. callbackRoute_ is set only for
// the length of this call.
int Session::Yield(int waitMs, std::string_view route) {
    callbackRoute_.assign(route);
    if (broken_) {
        return EMILINK_LINK_LOST;
    }
    int status = ReadOnce(std::max(waitMs, 0));
    for (int reads = 0; status == 0 && reads < kYieldReads; ++reads) {
        status = ReadOnce(0);
    }
    callbackRoute_.clear();
    return status < 0 ? status : 0;
}

bool Session::LinkUsable() {
    return !broken_ && textlink::SocketUsable(fd_);
}

int Session::SendFrame(const UcpMessage& message) {
    // A message the codec cannot encode gives kSyntaxError, and the link is not marked broken.
    const std::optional<std::string> frame = Encode(message);
    if (!frame) {
        Log("SendFrame", "cannot encode " + Describe(message));
        return ec::kSyntaxError;
    }
    ProcessUcpDebugLog().Frame(connectionId_, peer_, FrameDirection::kSent, *frame);
    if (!textlink::SendAll(fd_, *frame, settings_.timeout)) {
        broken_ = true;
        Log("SendFrame", "send failed");
        return EMILINK_LINK_LOST;
    }
    return 0;
}

int Session::ReadOnce(int waitMs) {
    std::string received;
    // kNothing means nothing arrived within waitMs. Any other status without data breaks the link.
    const textlink::ReadStatus read = textlink::ReadChunk(fd_, waitMs, &received);
    if (read == textlink::ReadStatus::kNothing) {
        return kTimedOut;
    }
    if (read != textlink::ReadStatus::kData) {
        broken_ = true;
        if (const char* why = textlink::ReadFailureText(read); why != nullptr) {
            Log("ReadFrame", why);
        }
        return EMILINK_LINK_LOST;
    }
    // One chunk may complete several frames or none. Every complete frame is dispatched, and a
    // partial one stays in the framer for the next read.
    framer_.Feed(std::string_view(received));
    for (;;) {
        UcpFramer::Frame frame = framer_.Next();
        if (frame.outcome == UcpFramer::Outcome::kNeedMore) {
            break;
        }
        Dispatch(frame);
        // A reply sent while dispatching may have broken the link, so stop there.
        if (broken_) {
            return EMILINK_LINK_LOST;
        }
    }
    return 0;
}

void Session::Dispatch(UcpFramer::Frame& frame) {
    ProcessUcpDebugLog().Frame(connectionId_, peer_, FrameDirection::kReceived, frame.raw);
    const DecodeResult& decoded = frame.decoded;
    if (frame.outcome == UcpFramer::Outcome::kRejected) {
        Log("ReadFrame", "frame refused: " + decoded.detail);
        // A refused frame is answered only when it was an operation whose type and TRN could be
        // read. Other refused frames are only logged.
        if (decoded.kind == 'O' && decoded.trn >= 0 && decoded.ot >= 0) {
            SendFrame(BuildNack(decoded.ot, decoded.trn, RefusalCode(decoded.status), ""));
        }
        return;
    }
    Log("ReadFrame", Describe(decoded.message));
    if (decoded.message.variant == Variant::kOperation) {
        ServeOperation(decoded.message);
    } else {
        TakeResult(decoded.message);
    }
}

void Session::TakeResult(const UcpMessage& message) {
    const auto it = pending_.find(message.trn);
    // A result is taken only for an unanswered entry with the same TRN and operation type. A
    // repeated result, or a late one for a reused TRN, is dropped.
    if (it == pending_.end() || it->second.answered || it->second.ot != message.ot) {
        char text[64];
        std::snprintf(text, sizeof text, "result for TRN %02d not awaited, dropped", message.trn);
        Log("ReadFrame", text);
        return;
    }
    Pending& entry = it->second;
    entry.answered = true;
    entry.sm.assign(message.Get("SM"));
    // An ACK gives 0, and a NACK gives its EC.
    entry.status = message.variant == Variant::kAck ? 0 : ErrorCodeOf(message.Get("EC"));
}

void Session::ServeOperation(const UcpMessage& message) {
    switch (message.ot) {
        case kDeliverShortMessage:
        case kDeliveryNotification:
            ServeInbound(message);
            return;
        case kAlert:
        case kSessionManagement:
            // An SMSC that connects to the gateway's receive port may log in and keep the link
            // alive; the port is the route's own, so it is taken as it comes.
            SendFrame(BuildAck(message.ot, message.trn, ""));
            return;
        default:
            SendFrame(BuildNack(message.ot, message.trn, ec::kOperationNotAllowed, ""));
            return;
    }
}

void Session::ServeInbound(const UcpMessage& message) {
    std::string detail;
    const std::optional<InboundMessage> inbound = ReadInbound(message, &detail);
    if (!inbound) {
        Log("ReadFrame", "refused: " + detail);
        SendFrame(BuildNack(message.ot, message.trn, ec::kSyntaxError, ""));
        return;
    }
    const UcpReceiveCallback callback = ReceiveCallback();
    // With no receive callback, the SMSC gets a NACK and keeps the message.
    if (callback == nullptr) {
        Log("ReadFrame", "no receive callback: message refused");
        SendFrame(BuildNack(message.ot, message.trn, ec::kOperationNotAllowed, ""));
        return;
    }
    // The route named by the current Yield wins over the configured route.
    const std::string& route = callbackRoute_.empty() ? settings_.route : callbackRoute_;
    char options[EMILINK_OPTIONS_SIZE] = {};
    const int accepted = callback(
        route.c_str(), inbound->sender.c_str(), inbound->recipient.c_str(), inbound->protocolId,
        inbound->dataCoding, inbound->udhHex.c_str(), inbound->message.c_str(), inbound->flags,
        inbound->binary ? 1 : 0, inbound->messageId.c_str(), options);
    // Only now, with the message stored by the gateway, does the SMSC learn it was taken.
    if (accepted >= 0) {
        SendFrame(BuildAck(message.ot, message.trn, InboundAckText(message)));
    } else {
        Log("ReadFrame", "the gateway could not store the message: refused");
        SendFrame(BuildNack(message.ot, message.trn, ec::kOperationNotAllowed, ""));
    }
}

}  // namespace msgrelay::emilink
