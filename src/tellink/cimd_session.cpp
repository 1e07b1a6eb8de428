/*
 * Implements Session. Each outgoing operation goes through StartOperation, which waits for room in
 * the window, picks a free odd packet number, sends the frame and records a Pending entry under
 * that number. AwaitPending then reads the socket until that entry is answered or expires, or the
 * link breaks. Every read goes through ReadOnce, which feeds the framer and dispatches each
 * complete frame, so responses for any pending packet and operations the SMSC starts are handled
 * during whichever wait is running. TakeResponse only marks entries and the awaiting call removes
 * them, while broken_, set on any failed send or read, makes later operations fail with
 * TELLINK_LINK_LOST.
 */
#include "tellink/cimd_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tellink/cimd_callbacks.h"
#include "tellink/cimd_debug_log.h"
#include "tellink/cimd_error_text.h"
#include "tellink/tellink.h"
#include "textlink/pending_window.h"
#include "textlink/socket_io.h"

namespace msgrelay::tellink {
namespace {

using Clock = std::chrono::steady_clock;

// Reads one Yield makes without waiting after the first, so a flood cannot hold the caller.
constexpr int kYieldReads = 64;
// Odd packet numbers: 1, 3, ..., 255.
constexpr int kPacketNumbers = 128;

// At or beyond kMaxPacketNumber the next number is 1, otherwise it is two more, so a sequence that
// starts at 1 only ever yields odd numbers.
int NextOdd(int packet) {
    return packet >= kMaxPacketNumber ? 1 : packet + 2;
}

// The error code of a response: 0 for none; a nack or general error response without a code
// still has to read as a failure.
int ErrorCodeOf(const CimdMessage& response) {
    // The error code's characters are accumulated as decimal digits; for example "302" gives 3,
    // then 30, then 302, and an absent code gives 0.
    int value = 0;
    for (char c : response.Get(param::kErrorCode)) {
        value = value * 10 + (c - '0');
    }
    // A nack or 98 that carries no code (or code 0) is turned into kSyntaxError, so the caller
    // never sees it as success.
    if (value == 0 && (response.op == op::kNack || response.op == op::kGeneralErrorResponse)) {
        return ec::kSyntaxError;
    }
    return value;
}

// The answer that refuses a frame which did not decode, or nullopt when it cannot be answered
// (a response, or a header that could not be read).
std::optional<CimdMessage> Refusal(const DecodeResult& decoded) {
    // A negative op or packet means the header could not be read, and an op at or above
    // kResponseOffset means the frame was itself a response; neither is answered.
    if (decoded.op < 0 || decoded.packet < 0 || decoded.op >= op::kResponseOffset) {
        return std::nullopt;
    }
    switch (decoded.status) {
        case DecodeStatus::kBadChecksum:
            // A frame with a bad checksum is answered with a nack carrying the same packet number.
            return MakeMessage(op::kNack, decoded.packet);
        case DecodeStatus::kUnknownOperation:
            // An unknown operation has no operation+50 response, so the general error response 98
            // is used instead.
            return BuildResponse(op::kGeneralErrorResponse, decoded.packet,
                                 ec::kUnexpectedOperation);
        case DecodeStatus::kUnsupportedParameter:
            return BuildResponse(decoded.op, decoded.packet, ec::kUnsupportedParameter);
        case DecodeStatus::kBadParameters:
        case DecodeStatus::kBadLength:
            return BuildResponse(decoded.op, decoded.packet, ec::kSyntaxError);
        default:
            // Every other decode status gets no answer.
            return std::nullopt;
    }
}

}  // namespace

Session::Session(int fd, uint32_t connectionId, std::string peer)
    : fd_(fd), connectionId_(connectionId), peer_(std::move(peer)) {}

void Session::Configure(SessionSettings settings) {
    // Clamped so the window never needs more than the 128 odd numbers; for example 0 becomes 1 and
    // 500 becomes 128.
    settings.windowSize = std::clamp(settings.windowSize, 1, kPacketNumbers);
    // A zero or negative timeout becomes 30 seconds.
    if (settings.timeout.count() <= 0) {
        settings.timeout = std::chrono::seconds(30);
    }
    settings_ = std::move(settings);
}

size_t Session::unanswered() const {
    return textlink::Unanswered(pending_);
}

void Session::Log(std::string_view operation, std::string_view message) {
    ProcessCimdDebugLog().ConnectionLine(connectionId_, peer_, operation, message);
}

int Session::Login() {
    // Without a user name no frame is sent and the call succeeds.
    if (settings_.userName.empty()) {
        return 0;  // the SMSC knows the gateway by its address
    }
    // The packet number given here is overwritten by StartOperation.
    CimdMessage login = BuildLogin(settings_.userName, settings_.password, 0);
    int packet = 0;
    if (const int status = StartOperation(login, &packet); status != 0) {
        return status;
    }
    Pending answer;
    const int status = AwaitPending(packet, &answer);
    // A positive status is the SMSC's refusal, which is logged with its error text remembered;
    // other nonzero results are returned without a log line here.
    if (status > 0) {
        RememberErrorText(status, answer.errorText);
        char text[256];
        std::snprintf(text, sizeof text, "login refused: %03d %s", status, ErrorText(status));
        Log("CIMDBind", text);
    } else if (status == 0) {
        Log("CIMDBind", "logged in as " + settings_.userName);
    }
    return status;
}

int Session::Submit(const SubmitRequest& request, std::string* messageId) {
    int packet = 0;
    if (const int status = StartSubmit(request, &packet); status != 0) {
        return status;
    }
    return Await(packet, messageId);
}

int Session::StartSubmit(const SubmitRequest& request, int* packet) {
    // Works on a copy so settings can change the sender and report flags without touching the
    // caller's request; its string_views may now point into settings_.
    SubmitRequest effective = request;
    // senderAddress replaces the sender when override is set, or when the request names no sender.
    if (!settings_.senderAddress.empty() &&
        (settings_.senderAddressOverride || request.sender.empty())) {
        effective.sender = settings_.senderAddress;
    }
    // Settings can only turn the report flags on, never off.
    effective.receiptsDisabled = effective.receiptsDisabled || settings_.receiptsDisabled;
    effective.enrouteReports = effective.enrouteReports || settings_.enrouteReports;
    BuiltSubmit built = BuildSubmit(effective, 0);
    if (built.status != 0) {
        Log("CIMDSubmitMessage", "not sent: " + built.detail);
        return built.status;
    }
    return StartOperation(built.message, packet);
}

// messageId is written only on success and must not be null.
int Session::Await(int packet, std::string* messageId) {
    Pending answer;
    const int status = AwaitPending(packet, &answer);
    if (status == 0) {
        *messageId = std::move(answer.messageId);
    }
    return status;
}

int Session::Alive() {
    CimdMessage alive = BuildAlive(0);
    int packet = 0;
    if (const int status = StartOperation(alive, &packet); status != 0) {
        return status;
    }
    Pending answer;
    return AwaitPending(packet, &answer);
}

int Session::StartOperation(CimdMessage& message, int* packet) {
    // Once the link is broken nothing more is sent.
    if (broken_) {
        return TELLINK_LINK_LOST;
    }
    if (const int status = WaitForRoom(); status != 0) {
        return status;
    }
    // The next odd number no entry holds (an answered one waits there until it is awaited).
    int candidate = nextPacket_;
    // At most 128 tries visits each odd number once; entries stay in pending_ until they are
    // awaited, even after they are answered.
    for (int tries = 0; tries < kPacketNumbers && pending_.count(candidate) != 0; ++tries) {
        candidate = NextOdd(candidate);
    }
    // When all 128 numbers are held, the call fails without sending.
    if (pending_.count(candidate) != 0) {
        return TELLINK_NO_RESPONSE;
    }
    // The next search starts after the chosen number, so numbers rotate instead of reusing the
    // lowest free one.
    nextPacket_ = NextOdd(candidate);
    message.packet = candidate;
    // The entry is recorded only after the send succeeds, so a failed send leaves nothing pending.
    if (const int status = SendFrame(message); status != 0) {
        return status;
    }
    Pending& entry = pending_[candidate];
    entry.op = message.op;
    // Kept so a message id can still be formed when the response carries no destination; empty for
    // operations other than submit.
    entry.destination.assign(message.Get(param::kDestinationAddress));
    entry.sentAt = Clock::now();
    *packet = candidate;
    return 0;
}

// ReadOnce is passed as the way to wait, so frames keep being read and dispatched while the window
// is full.
int Session::WaitForRoom() {
    return textlink::WaitForRoom(pending_, static_cast<size_t>(settings_.windowSize),
                                 settings_.timeout, TELLINK_NO_RESPONSE,
                                 [this](int waitMs) { return ReadOnce(waitMs); });
}

// The entry is looked up again on each pass because dispatching during ReadOnce can change the
// map. A packet that was never started or was already awaited gives TELLINK_NO_RESPONSE.
int Session::AwaitPending(int packet, Pending* answered) {
    for (;;) {
        const auto it = pending_.find(packet);
        if (it == pending_.end()) {
            return TELLINK_NO_RESPONSE;
        }
        Pending& entry = it->second;
        // A broken link still hands over an answer that arrived before the break.
        if (broken_ && !entry.answered) {
            pending_.erase(it);
            return TELLINK_LINK_LOST;
        }
        if (entry.answered) {
            *answered = std::move(entry);
            pending_.erase(it);
            return answered->status;
        }
        // The deadline counts from the send, not from this call; with a 30-second timeout, a wait
        // that begins 20 seconds after the send lasts at most 10 seconds more.
        const Clock::time_point deadline = entry.sentAt + settings_.timeout;
        if (Clock::now() >= deadline) {
            char text[64];
            std::snprintf(text, sizeof text, "no response for packet %03d", packet);
            Log(OperationName(entry.op), text);
            pending_.erase(it);
            return TELLINK_NO_RESPONSE;
        }
        // kTimedOut loops back to check the deadline again; a negative result means the link is
        // gone, and the entry is dropped.
        const int status = ReadOnce(textlink::MillisecondsUntil(deadline));
        if (status < 0) {
            pending_.erase(packet);
            return status;
        }
    }
}

int Session::Yield(int waitMs, std::string_view route) {
    // The route applies only for the length of this call and is cleared before a normal return.
    callbackRoute_.assign(route);
    if (broken_) {
        return TELLINK_LINK_LOST;
    }
    // The first read may wait. Up to 64 more reads then follow without waiting as long as each one
    // returns 0, and the first read that finds nothing (kTimedOut) ends the loop.
    int status = ReadOnce(std::max(waitMs, 0));
    for (int reads = 0; status == 0 && reads < kYieldReads; ++reads) {
        status = ReadOnce(0);
    }
    callbackRoute_.clear();
    // kTimedOut is reported as 0; only a link result is passed on.
    return status < 0 ? status : 0;
}

bool Session::LinkUsable() {
    return !broken_ && textlink::SocketUsable(fd_);
}

int Session::SendFrame(const CimdMessage& message) {
    // A message that cannot be encoded gives kSyntaxError and leaves the link usable.
    const std::optional<std::string> frame = Encode(message);
    if (!frame) {
        Log("SendFrame", "cannot encode " + Describe(message));
        return ec::kSyntaxError;
    }
    ProcessCimdDebugLog().Frame(connectionId_, peer_, FrameDirection::kSent, *frame);
    // Any failed send marks the link broken.
    if (!textlink::SendAll(fd_, *frame, settings_.timeout)) {
        broken_ = true;
        Log("SendFrame", "send failed");
        return TELLINK_LINK_LOST;
    }
    return 0;
}

int Session::ReadOnce(int waitMs) {
    std::string received;
    const textlink::ReadStatus read = textlink::ReadChunk(fd_, waitMs, &received);
    // Nothing arriving within waitMs gives kTimedOut and leaves the link intact.
    if (read == textlink::ReadStatus::kNothing) {
        return kTimedOut;
    }
    // Any result other than data marks the link broken.
    if (read != textlink::ReadStatus::kData) {
        broken_ = true;
        if (const char* why = textlink::ReadFailureText(read); why != nullptr) {
            Log("ReadFrame", why);
        }
        return TELLINK_LINK_LOST;
    }
    // A chunk may hold several frames or only part of one; the framer keeps the rest for the next
    // read.
    framer_.Feed(std::string_view(received));
    for (;;) {
        CimdFramer::Frame frame = framer_.Next();
        if (frame.outcome == CimdFramer::Outcome::kNeedMore) {
            break;
        }
        Dispatch(frame);
        // A failed send while answering a frame sets broken_, and the frames still buffered are
        // left unprocessed.
        if (broken_) {
            return TELLINK_LINK_LOST;
        }
    }
    return 0;
}

void Session::Dispatch(CimdFramer::Frame& frame) {
    ProcessCimdDebugLog().Frame(connectionId_, peer_, FrameDirection::kReceived, frame.raw);
    const DecodeResult& decoded = frame.decoded;
    // A rejected frame is logged and answered when Refusal allows, but is never dispatched.
    if (frame.outcome == CimdFramer::Outcome::kRejected) {
        Log("ReadFrame", "frame refused: " + decoded.detail);
        if (const std::optional<CimdMessage> refusal = Refusal(decoded)) {
            SendFrame(*refusal);
        }
        return;
    }
    Log("ReadFrame", Describe(decoded.message));
    // Codes at or above kResponseOffset are responses, nack and 98 among them.
    if (decoded.message.op >= op::kResponseOffset) {
        TakeResponse(decoded.message);
    } else {
        ServeOperation(decoded.message);
    }
}

void Session::TakeResponse(const CimdMessage& message) {
    // A response matches only an unanswered entry, and only when it is that entry's operation+50,
    // a nack or a 98; a second response for a packet already answered is dropped.
    const auto it = pending_.find(message.packet);
    const bool matches = it != pending_.end() && !it->second.answered &&
                         (message.op == it->second.op + op::kResponseOffset ||
                          message.op == op::kNack || message.op == op::kGeneralErrorResponse);
    if (!matches) {
        char text[64];
        std::snprintf(text, sizeof text, "response for packet %03d not awaited, dropped",
                      message.packet);
        Log("ReadFrame", text);
        return;
    }
    Pending& entry = it->second;
    entry.answered = true;
    entry.status = ErrorCodeOf(message);
    entry.errorText.assign(message.Get(param::kErrorText));
    // A message id is formed only on success, preferring the destination echoed in the response
    // over the one recorded at send time.
    if (entry.status == 0) {
        const std::string_view destination = message.Get(param::kDestinationAddress);
        entry.messageId =
            MessageIdOf(destination.empty() ? std::string_view(entry.destination) : destination,
                        message.Get(param::kServiceCentreTimeStamp));
    }
}

void Session::ServeOperation(const CimdMessage& message) {
    switch (message.op) {
        case op::kDeliverMessage:
        case op::kDeliverStatusReport:
            ServeInbound(message);
            return;
        case op::kAlive:
        case op::kLogin:
        case op::kLogout:
            // An SMSC that connects to the gateway's receive port may log in, keep the link
            // alive and log out; the port is the route's own, so it is taken as it comes.
            SendFrame(BuildResponse(message.op, message.packet));
            return;
        default:
            // Any other operation from the SMSC is answered with kUnexpectedOperation.
            SendFrame(BuildResponse(message.op, message.packet, ec::kUnexpectedOperation));
            return;
    }
}

void Session::ServeInbound(const CimdMessage& message) {
    std::string detail;
    const std::optional<InboundMessage> inbound = ReadInbound(message, &detail);
    // An unreadable message is answered with a syntax error, and no callback is called.
    if (!inbound) {
        Log("ReadFrame", "refused: " + detail);
        SendFrame(BuildResponse(message.op, message.packet, ec::kSyntaxError));
        return;
    }
    // The route named by the running Yield takes precedence over the configured one.
    const std::string& route = callbackRoute_.empty() ? settings_.route : callbackRoute_;
    int accepted = 0;
    // The extended callback is preferred; it also gets status reports, the flags, the reported
    // message id and a zeroed options buffer.
    if (const CimdReceiveCallbackEx callback = ReceiveCallbackEx(); callback != nullptr) {
        char options[TELLINK_OPTIONS_SIZE] = {};
        accepted = callback(route.c_str(), inbound->sender.c_str(), inbound->recipient.c_str(),
                            inbound->protocolId, inbound->dataCoding, inbound->udhHex.c_str(),
                            inbound->message.c_str(), inbound->flags, inbound->binary ? 1 : 0,
                            inbound->messageId.c_str(), options);
    } else if (const CimdReceiveCallback older = ReceiveCallback(); older != nullptr) {
        // The older callback gets only deliver messages; a status report is acknowledged as
        // accepted without being delivered.
        if (message.op == op::kDeliverMessage) {
            accepted = older(route.c_str(), inbound->sender.c_str(), inbound->recipient.c_str(),
                             inbound->protocolId, inbound->dataCoding, inbound->udhHex.c_str(),
                             inbound->message.c_str(), inbound->binary ? 1 : 0);
        } else {
            Log("ReadFrame", "status report answered: the older callback takes none");
        }
    } else {
        // With no callback the message is refused, so the SMSC keeps it.
        Log("ReadFrame", "no receive callback: message refused");
        accepted = -1;
    }
    // Only now, with the message stored by the gateway, does the SMSC learn it was taken.
    if (accepted >= 0) {
        // A zero or positive callback result is acknowledged with a plain response and no error
        // code.
        SendFrame(BuildResponse(message.op, message.packet));
    } else {
        Log("ReadFrame", "the gateway could not store the message: refused");
        SendFrame(BuildResponse(message.op, message.packet, ec::kRequestedOperationFailed));
    }
}

}  // namespace msgrelay::tellink
