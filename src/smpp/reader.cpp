// The dispatcher of WaitForResponseSMPP. One pass reads one PDU (reader_stream.h) and either
// returns it as the awaited response or handles it here: every request of the peer is
// answered, responses go to the windows, message PDUs to the gateway's callbacks.
//
// A response counts as the awaited one only when it really is a response (bit 31) to the
// request we sent with that sequence number, or a generic_nack with it. A peer's own
// enquire_link or unbind that happens to carry our sequence number is a request and is
// answered, and a stray response with sequence 0 is never taken for ours: that would complete
// a submission that was never answered.
#include "smpp/reader.h"

#include <sys/socket.h>

#include <optional>

#include "platform/clock.h"
#include "smpp/async_window.h"
#include "smpp/callbacks.h"
#include "smpp/connection_registry.h"
#include "smpp/inbound_parser.h"
#include "smpp/link_io.h"
#include "smpp/link_liveness.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/read_ahead.h"
#include "smpp/reader_answers.h"
#include "smpp/reader_stream.h"
#include "smpp/receive_queue.h"
#include "smpp/server_submission.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kSource = "WaitForResponseSMPP";
constexpr unsigned kRejectPauseMs = 1000;  // a refused client submission is answered this late

enum class Pass : uint8_t {
    kAwaited,    // the awaited PDU is in the buffer: return 1
    kEnd,        // return 0 now
    kCounted,    // handled; counts towards the limit of a zero-timeout call
    kUncounted,  // handled
    kUnhandled,  // a stray response that nothing took
};

bool IsMessageCommand(uint32_t commandId) {
    return commandId == command::kSubmitSm || commandId == command::kDeliverSm ||
           commandId == command::kDataSm;
}

bool IsBindCommand(uint32_t commandId) {
    return commandId == command::kBindReceiver || commandId == command::kBindTransmitter ||
           commandId == command::kBindTransceiver;
}

void Nack(const Link& link, uint32_t status, uint32_t sequence) {
    SendAnswer(link, EncodeHeaderOnly(command::kGenericNack, status, sequence));
}

// The codec's status for a PDU whose body it cannot read (its length was fine, so the stream
// is still in step); 0 when it decodes. Applied to what the gateway's own clients send.
uint32_t MalformedStatus(std::span<const uint8_t> pdu) {
    const DecodeResult decoded = Decode(pdu);
    return decoded.outcome == DecodeOutcome::kMalformed && decoded.bytesUsed > 0 ? decoded.status
                                                                                 : 0;
}

class Dispatcher {
public:
    Dispatcher(const Link& link, ReadAhead& buffer, std::string_view section,
               AwaitedRequest request, ReaderMode mode, std::string_view clientName)
        : link_(link),
          buffer_(buffer),
          section_(section),
          request_(request),
          mode_(mode),
          clientName_(clientName) {}

    Pass Handle(std::span<const uint8_t> pdu) {
        const PduHeader header = *DecodeHeader(pdu);
        const uint32_t id = header.command_id;
        const uint32_t sequence = header.sequence_number;

        if (IsAwaited(header)) {
            if (id == command::kGenericNack) {
                LinkLog(link_, kSource, "SMPP Debug:  received generic NACK");
                LinkDumpReceived(link_, pdu);
            }
            if (request_.commandId == command::kUnbind && buffer_.Empty()) {
                buffer_.Drop();  // the session ends here: give the storage back now
            }
            return Pass::kAwaited;
        }
        if (mode_ == ReaderMode::kServerBound) {
            if (SmppServerActivityCallback activity = ServerActivityCallback()) {
                activity(link_.socket, 0);
            }
        }
        if (const auto windowed = WindowedResponse(id, pdu)) {
            return *windowed;
        }
        if (id == command::kEnquireLink) {
            LinkLog(link_, kSource, "SMPP Debug:  received enquire_link, acknowledging");
            SendAnswer(link_, EncodeHeaderOnly(command::kEnquireLinkResp, 0, sequence));
            return Pass::kUncounted;
        }
        if (mode_ == ReaderMode::kClient && IsMessageCommand(id)) {
            return InboundMessage(id, sequence, pdu);
        }
        if (id == command::kUnbind) {
            return PeerUnbind(sequence, pdu);
        }
        if (mode_ == ReaderMode::kServerBound && IsMessageCommand(id)) {
            return ClientSubmission(id, sequence, pdu);
        }
        if (mode_ == ReaderMode::kServerAwaitingBind && IsMessageCommand(id)) {
            LinkLog(link_, kSource,
                    "SMPP Debug:  received a submit message from a client that has not logged in");
            LinkDumpReceived(link_, pdu);
            Nack(link_, status::kInvBndSts, sequence);
            return Pass::kUncounted;
        }
        if (mode_ != ReaderMode::kClient && IsBindCommand(id)) {
            return BindRequest(id, sequence, pdu);
        }
        if (IsResponse(id)) {
            LinkLog(link_, kSource, "Invalid Packet");
            LinkDumpReceived(link_, pdu);
            return Pass::kUnhandled;
        }
        LinkLogF(link_, kSource, "SMPP Debug:  received unknown command %08X", id);
        LinkDumpReceived(link_, pdu);
        Nack(link_, status::kInvCmdId, sequence);
        return Pass::kUncounted;
    }

private:
    bool IsAwaited(const PduHeader& header) const {
        if (request_.commandId == 0 || !IsResponse(header.command_id) ||
            header.sequence_number != request_.sequenceNumber) {
            return false;
        }
        return header.command_id == ResponseIdFor(request_.commandId) ||
               header.command_id == command::kGenericNack;
    }

    // Responses to windowed requests; a generic_nack completes a windowed entry with its
    // status as well.
    std::optional<Pass> WindowedResponse(uint32_t id, std::span<const uint8_t> pdu) {
        const bool nack = id == command::kGenericNack;
        const bool submitAnswer = id == command::kSubmitSmResp || id == command::kDataSmResp ||
                                  (nack && mode_ == ReaderMode::kClient);
        if (submitAnswer && CheckSmppSubmitAsyncQ(link_.socket, pdu) != 0) {
            LinkLog(link_, kSource, "SMPP Debug:  received submit or data response");
            LinkDumpReceived(link_, pdu);
            return Pass::kCounted;
        }
        const bool deliverAnswer =
            mode_ == ReaderMode::kServerBound &&
            (id == command::kDeliverSmResp || id == command::kDataSmResp || nack);
        if (deliverAnswer && CheckSmppServerAsyncQ(link_.socket, pdu) != 0) {
            LinkLog(link_, kSource, "SMPP Debug:  received deliver or data response");
            LinkDumpReceived(link_, pdu);
            return Pass::kCounted;
        }
        return std::nullopt;
    }

    Pass InboundMessage(uint32_t id, uint32_t sequence, std::span<const uint8_t> pdu) {
        LinkLog(link_, kSource, "SMPP Debug:  received a deliver message");
        LinkDumpReceived(link_, pdu);
        // No codec check here: what an SMSC sends is read leniently (inbound_fields.h), a
        // message the codec would refuse still reaches the gateway, and the SMSC gets status 0.
        // Refusing it would only make the SMSC drop the message or offer it again for ever.
        if (ClientReceiveCallback() == nullptr) {
            Nack(link_, status::kInvCmdId, sequence);
        } else if (AsyncReceiveEnabled(section_)) {
            // Acknowledged from this link's thread once the gateway has taken it.
            AddToSmppReceiveAsyncQ(link_.socket, section_, pdu);
        } else {
            // Only what the gateway stored is acknowledged; a refusal asks the SMSC to offer the
            // message again, since an acknowledged PDU is never sent a second time.
            SendLongHeldAnswers(link_, buffer_);
            const InboundAnswer answer =
                CallClientReceiveCallback(section_, ParseInboundMessage(section_, pdu));
            if (answer.status != status::kOk) {
                LinkLogF(link_, kSource,
                         "SMPP Debug:  the gateway did not take the message, answered with "
                         "status %08X",
                         answer.status);
            }
            SendOrHoldAnswer(link_, buffer_,
                             MessageResponse(id, answer.status, sequence, answer.messageId));
        }
        return Pass::kCounted;
    }

    Pass PeerUnbind(uint32_t sequence, std::span<const uint8_t> pdu) {
        LinkLog(link_, kSource, "SMPP Debug:  received unbind request");
        LinkDumpReceived(link_, pdu);
        SendAnswer(link_, EncodeHeaderOnly(command::kUnbindResp, 0, sequence));
        shutdown(link_.socket, SHUT_WR);
        shutdown(link_.socket, SHUT_RD);
        buffer_.Drop();  // the session is over: nothing after the unbind is read
        if (mode_ == ReaderMode::kServerBound) {
            SetServerBindState(link_.socket, ServerBindState::kUnbound);
            if (SmppServerActivityCallback activity = ServerActivityCallback()) {
                activity(link_.socket, 1);
            }
        }
        return Pass::kEnd;
    }

    Pass ClientSubmission(uint32_t id, uint32_t sequence, std::span<const uint8_t> pdu) {
        LinkLog(link_, kSource, "SMPP Debug:  received a submit message");
        LinkDumpReceived(link_, pdu);
        if (GetServerBindState(link_.socket) == ServerBindState::kReceiver) {
            // A receiver-only client may not submit.
            SendAnswer(link_, MessageResponse(id, status::kInvBndSts, sequence, ""));
        } else if (const uint32_t malformed = MalformedStatus(pdu)) {
            SendAnswer(link_, MessageResponse(id, malformed, sequence, ""));
        } else if (ServerReceiveCallback() == nullptr) {
            Nack(link_, status::kInvCmdId, sequence);
        } else {
            const ServerSubmissionResult result = HandleClientSubmission(link_, clientName_, pdu);
            if (result.status != 0) {
                platform::SleepMs(kRejectPauseMs);
                SendAnswer(link_, MessageResponse(id, result.status, sequence, ""));
            } else {
                SendAnswer(link_, MessageResponse(id, status::kOk, sequence, result.messageId));
            }
        }
        return Pass::kCounted;
    }

    Pass BindRequest(uint32_t id, uint32_t sequence, std::span<const uint8_t> pdu) {
        LinkLog(link_, kSource, "SMPP Debug:  received bind request");
        LinkDumpReceived(link_, pdu);
        if (mode_ == ReaderMode::kServerBound) {
            SendAnswer(link_, EncodeHeaderOnly(ResponseIdFor(id), status::kAlyBnd, sequence));
            return Pass::kUncounted;
        }
        if (const uint32_t malformed = MalformedStatus(pdu)) {
            // A bind whose fields cannot be read is refused here; the login wait goes on.
            SendAnswer(link_, EncodeHeaderOnly(ResponseIdFor(id), malformed, sequence));
            return Pass::kUncounted;
        }
        return Pass::kAwaited;
    }

    const Link& link_;
    ReadAhead& buffer_;
    std::string_view section_;
    AwaitedRequest request_;
    ReaderMode mode_;
    std::string_view clientName_;
};

}  // namespace

int WaitForResponseSMPP(const Link& link, std::string_view section, AwaitedRequest request,
                        std::vector<uint8_t>& response, int timeoutSeconds, ReaderMode mode,
                        std::string_view clientName, int* linkError) {
    const uint32_t start = platform::TickCount();
    const uint64_t totalMs = timeoutSeconds > 0 ? uint64_t(timeoutSeconds) * 1000 : 0;
    const int countLimit = mode == ReaderMode::kServerBound ? 3 : 5;
    // One look-up of the connection for the whole pass: the window and queue checks made for
    // each PDU read its generation from the pin.
    const ConnectionPin pin(link.socket);
    ReadAhead unopened;  // a descriptor that is not open has no buffer of its own
    ReadAhead& buffer = pin.readAhead() ? *pin.readAhead() : unopened;
    Dispatcher dispatcher(link, buffer, section, request, mode, clientName);
    // An SMSC that owes answers and falls silent is probed and, when it stays silent, given up.
    std::optional<SilenceWatch> watch;
    if (mode == ReaderMode::kClient) {
        const bool submission =
            request.commandId == command::kSubmitSm || request.commandId == command::kDataSm;
        watch.emplace(link, section, buffer.Liveness(), submission, start);
    }
    // The caller's wait has ended with nothing: a submission's wait ends with the silence of an
    // SMSC that answered none of it, judged now so the dead link goes now rather than after the
    // caller's next wait.
    const auto finalLook = [&] {
        if (watch &&
            watch->FinalCheck(platform::TickCount(), linkError) == SilenceWatch::Verdict::kDead) {
            buffer.Drop();
        }
    };
    int counted = 0;
    bool lastUnhandled = false;
    // Answers held back for a burst of messages go out before the reader returns.
    struct HeldAnswersOut {
        const Link& link;
        ReadAhead& buffer;
        ~HeldAnswersOut() { SendHeldAnswers(link, buffer); }
    } heldAnswersOut{link, buffer};

    for (;;) {
        // Held answers wait only for the next message of their burst; anything else the reader
        // may do next (wait on the socket, answer or send something else) comes after them.
        if (!buffer.Answers().bytes.empty() && !buffer.NextIsWholeMessage()) {
            SendHeldAnswers(link, buffer);
        }
        if (mode == ReaderMode::kClient) {
            CheckSmppReceiveAsyncQ(link, section);
        }
        if (watch) {
            const SilenceWatch::Verdict verdict = watch->Check(platform::TickCount(), linkError);
            if (verdict == SilenceWatch::Verdict::kDead) {
                buffer.Drop();
                return 0;
            }
            if (verdict == SilenceWatch::Verdict::kAwaitedLost) {
                return 0;
            }
        }
        StreamWait wait;
        wait.returnOnIdle = totalMs == 0;
        wait.logTimeouts = timeoutSeconds > 60;
        if (mode == ReaderMode::kClient) {
            // Messages this connection handed to the receive queue are acknowledged the moment
            // the queue has dealt with them, not after the caller's wait.
            wait.wakeFd = buffer.WakeFd();
        }
        bool shortened = false;  // the watch, not the caller's time-out, limits this wait
        if (totalMs != 0) {
            const uint32_t now = platform::TickCount();
            const uint32_t elapsed = now - start;
            wait.pollMs = elapsed >= totalMs ? 1 : static_cast<int>(totalMs - elapsed);
            if (watch && watch->MaxWaitMs(now) < wait.pollMs) {
                wait.pollMs = watch->MaxWaitMs(now);
                wait.logTimeouts = false;
                shortened = true;
            }
        }
        const StreamRead read = ReadOnePdu(link, buffer, wait, response, linkError);
        if (read == StreamRead::kPdu) {
            // Every PDU shows the peer alive; the answer to the watch's own enquire_link is
            // the watch's alone.
            const bool probeAnswer =
                watch && watch->Heard(*DecodeHeader(response), platform::TickCount());
            const Pass pass = probeAnswer ? Pass::kUncounted : dispatcher.Handle(response);
            if (pass == Pass::kAwaited) {
                return 1;
            }
            if (pass == Pass::kEnd) {
                return 0;
            }
            counted += pass == Pass::kCounted ? 1 : 0;
            lastUnhandled = pass == Pass::kUnhandled;
        } else if (read == StreamRead::kWoken) {
            // The receive queue has dealt with messages of this connection: they are
            // acknowledged at the top of the loop, and the caller's wait goes on.
            buffer.DrainWake();
        } else if (read == StreamRead::kNothing && shortened) {
            // Only the watch's look is due: the caller's wait goes on.
        } else if (read != StreamRead::kIdle) {
            if (read == StreamRead::kNothing && totalMs != 0) {
                finalLook();
            }
            return 0;
        }

        if (totalMs == 0) {
            if (counted > countLimit || read == StreamRead::kIdle) {
                return 0;
            }
        } else if (platform::TickCount() - start >= totalMs) {
            finalLook();
            if (timeoutSeconds > 60 && lastUnhandled) {
                LinkLog(link, kSource, "SMPP Timeout B");
                LinkDumpReceived(link, response);
            }
            return 0;
        }
    }
}

}  // namespace msgrelay::smpp
