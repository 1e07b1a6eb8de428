/*
 * Serves an accepted client connection of the gateway's SMPP server: it waits for and answers a
 * bind, serves the bound client, sends enquire_link and sends deliver_sm. A request takes its
 * sequence number from the process counters of the connection's generation. It then calls
 * ServerYield with no wait, which takes in what the client has already sent and checks the deliver
 * window. Only after that is the request encoded and sent. A windowed deliver returns as soon as
 * it is sent and is completed later through the deliver window. The other requests block in
 * WaitForResponseSMPP until the response with the same command id and sequence arrives.
 */
#include "smpp/server_session.h"

#include <ctime>
#include <vector>

#include "smpp/async_window.h"
#include "smpp/client_session.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdu_types.h"
#include "smpp/reader.h"
#include "smpp/reader_answers.h"
#include "smpp/sequence_numbers.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/submit_builder.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kServerSystemId = "QorSMS";
constexpr uint8_t kInterfaceVersion34 = 0x34;

bool AnnouncesVersion34() {
    // The function-local static reads the flag on the first call only, so a changed setting needs
    // a restart.
    static const bool always = SmppFlag(SmppKey("SMPP34Server"));
    return always;
}

bool SendPdu(const Link& link, std::span<const uint8_t> pdu, int* sent) {
    LinkDumpSent(link, pdu);
    *sent = SendData(link, pdu);
    // A partial send counts as a failure, but *sent still holds SendData's count, and callers
    // return that count.
    return *sent == static_cast<int>(pdu.size());
}

// Any id other than the three binds gives nullopt, so ServerAcceptLogin refuses before anything is
// sent.
std::optional<ServerBindState> BindStateFor(uint32_t bindCommandId) {
    switch (bindCommandId) {
        case command::kBindReceiver:
            return ServerBindState::kReceiver;
        case command::kBindTransmitter:
            return ServerBindState::kTransmitter;
        case command::kBindTransceiver:
            return ServerBindState::kTransceiver;
        default:
            return std::nullopt;
    }
}

// Completes a windowed record that never went out (or was taken back out of the window):
// status first, `complete` last with a release store. As with a windowed submission that fails
// at once, onComplete is not called: the call's own result tells the gateway, which still owns
// the record.
int FailImmediately(SmppPendingDeliver* record, int status) {
    // With a null record the status is only returned. Otherwise the release store lets a thread
    // that reads complete with acquire see the status written before it.
    if (record != nullptr) {
        record->status = status;
        __atomic_store_n(&record->complete, 1, __ATOMIC_RELEASE);
    }
    return status;
}

}  // namespace

bool ServerWaitForLogin(const Link& link, int timeoutSeconds, LoginRequest& login) {
    std::vector<uint8_t> bind;
    // A negative timeout becomes 0. Any result other than 1, such as a timeout or a lost link,
    // means no login.
    if (WaitForResponseSMPP(link, "", {}, bind, std::max(timeoutSeconds, 0),
                            ReaderMode::kServerAwaitingBind, "", nullptr) != 1) {
        return false;
    }
    const DecodeResult decoded = Decode(bind);
    // A bind that does not decode completely is treated as no login.
    if (decoded.outcome != DecodeOutcome::kComplete) {
        return false;
    }
    login.systemId = decoded.pdu.system_id;
    login.password = decoded.pdu.password;
    login.sequence = decoded.pdu.header.sequence_number;
    login.commandId = decoded.pdu.header.command_id;
    login.interfaceVersion = decoded.pdu.interface_version;
    return true;
}

int ServerAcceptLogin(const Link& link, uint32_t sequence, uint32_t bindCommandId,
                      int interfaceVersion) {
    const std::optional<ServerBindState> state = BindStateFor(bindCommandId);
    if (!state) {
        LinkLogF(link, "SMPPServerAcceptLogin", "Not a bind command %08X", bindCommandId);
        return -1;
    }
    Pdu response;
    response.header = {0, ResponseIdFor(bindCommandId), status::kOk, sequence};
    response.system_id = kServerSystemId;
    // For example, a client that sends version 0x34 gets the TLV. A 0x33 client gets it only when
    // the flag is set.
    if (AnnouncesVersion34() || interfaceVersion > 0x33) {
        response.tlvs.push_back(MakeTlv8(tag::kScInterfaceVersion, kInterfaceVersion34));
    }
    const EncodeResult encoded = Encode(response);
    int sent = -1;
    // The bind state is recorded only after the whole response went out. If encoding fails,
    // nothing is sent and -1 is returned.
    if (encoded.status == status::kOk && SendPdu(link, encoded.bytes, &sent)) {
        SetServerBindState(link.socket, *state);
    }
    return sent;
}

int ServerRejectLogin(const Link& link, uint32_t sequence, uint32_t bindCommandId) {
    const std::vector<uint8_t> pdu =
        EncodeHeaderOnly(ResponseIdFor(bindCommandId), status::kBindFail, sequence);
    int sent = -1;
    // The boolean is ignored because the caller only gets the byte count.
    SendPdu(link, pdu, &sent);
    return sent;
}

int ServerYield(const Link& link, int timeoutSeconds, std::string_view clientName, int* linkError) {
    std::vector<uint8_t> scratch;
    // The reader's result is dropped, and link errors reach the caller only through linkError.
    // ServerYield returns 0 in every case.
    WaitForResponseSMPP(link, "", {}, scratch, std::max(timeoutSeconds, 0),
                        ReaderMode::kServerBound, clientName, linkError);
    CheckSmppServerAsyncQ(link.socket, {});
    return 0;
}

int ServerEnquireLink(const Link& link, std::string_view clientName) {
    constexpr const char* kOperation = "SMPPEnquireLink";
    // The number is taken before the yield, so anything served during the yield cannot change
    // which number this request uses.
    const uint32_t sequence = ProcessSequenceNumbers().Next(ConnectionGeneration(link.socket));
    ServerYield(link, 0, clientName, nullptr);
    const std::vector<uint8_t> pdu = EncodeHeaderOnly(command::kEnquireLink, 0, sequence);
    int sent = -1;
    if (!SendPdu(link, pdu, &sent)) {
        LinkLog(link, kOperation, "Error sending data during SMPPEnquireLink");
        return PDULINK_LINK_LOST;
    }
    std::vector<uint8_t> response;
    // The response must match both kEnquireLink and this sequence. The wait lasts
    // CommandTimeoutSeconds("").
    if (WaitForResponseSMPP(link, "", {command::kEnquireLink, sequence}, response,
                            CommandTimeoutSeconds(""), ReaderMode::kServerBound, clientName,
                            nullptr) != 1) {
        LinkLog(link, kOperation, "SMPP response failed on SMPPEnquireLink");
        return PDULINK_NO_RESPONSE;
    }
    return static_cast<int>(ResponseStatus(response));
}

int ServerSubmitMessage(const Link& link, std::string_view clientName,
                        const OutboundMessage& message, SmppPendingDeliver* record) {
    const char* operation =
        record != nullptr ? "SMPPServerSubmitMessageNew" : "SMPPServerSubmitMessage";
    // The link is checked before a sequence number is drawn, so a dead link does not use one up.
    if (!CheckLinkStatus(link)) {
        LinkLog(link, operation, "Connection is terminated unexpectedly");
        return FailImmediately(record, PDULINK_LINK_LOST);
    }
    const uint64_t generation = ConnectionGeneration(link.socket);
    const uint32_t sequence = ProcessSequenceNumbers().Next(generation);
    ServerYield(link, 0, clientName, nullptr);

    // The builder's notes are logged even when it refuses the message.
    BuiltPdu built = BuildDeliverPdu(clientName, message);
    for (const std::string& note : built.notes) {
        LinkLog(link, operation, note);
    }
    if (built.status != status::kOk) {
        return FailImmediately(record, static_cast<int>(built.status));
    }
    // The builder does not know the sequence, so it is set here, before encoding.
    built.pdu.header.sequence_number = sequence;
    const EncodeResult encoded = Encode(built.pdu);
    if (encoded.status != status::kOk) {
        LinkLogF(link, operation, "Message refused by the encoder, status %08X", encoded.status);
        return FailImmediately(record, static_cast<int>(encoded.status));
    }

    if (record != nullptr) {
        // Every field is written, and complete is reset to 0, before the record is appended, so
        // the window never exposes a half-filled record.
        record->socket = link.socket;
        record->sequenceNumber = sequence;
        record->generation = generation;
        record->submitTime = static_cast<long long>(std::time(nullptr));
        record->status = 0;
        __atomic_store_n(&record->complete, 0, __ATOMIC_RELAXED);
        // In the window before the send: the client may answer before SendData returns.
        AppendToDeliverWindow(record);
        int sent = -1;
        if (!SendPdu(link, encoded.bytes, &sent)) {
            LinkLog(link, operation, "Error sending data during SMPPSubmitMessage");
            // Not in the window any more: an answer or an expiry on another thread completed it
            // already, so it went through the window's own completion and may be gone.
            return RemoveFromDeliverWindow(record) ? FailImmediately(record, PDULINK_LINK_LOST) : 0;
        }
        // The send succeeded. The deliver_sm_resp or an expiry completes the record later through
        // the window.
        return 0;
    }

    int sent = -1;
    if (!SendPdu(link, encoded.bytes, &sent)) {
        LinkLog(link, operation, "Error sending data during SMPPSubmitMessage");
        return PDULINK_LINK_LOST;
    }
    std::vector<uint8_t> response;
    // The response must carry the command id of the built PDU and this sequence number.
    if (WaitForResponseSMPP(link, "", {built.pdu.header.command_id, sequence}, response,
                            CommandTimeoutSeconds(""), ReaderMode::kServerBound, clientName,
                            nullptr) != 1) {
        LinkLog(link, operation, "SMPP response failed");
        return PDULINK_NO_RESPONSE;
    }
    LinkLog(link, operation, "Got an SMPP response");
    LinkDumpReceived(link, response);
    return static_cast<int>(ResponseStatus(response));
}

}  // namespace msgrelay::smpp
