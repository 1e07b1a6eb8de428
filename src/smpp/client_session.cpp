/*
 * The library's client calls to an SMSC build a PDU, stamp it with the next sequence number of the
 * socket's connection generation, send it, and wait through WaitForResponseSMPP for the response
 * with the same command_id and sequence_number. They return that response's command_status, or
 * -2/-3 when the send or the wait fails. Before each exchange, PDUs the SMSC has already sent are
 * handled with a zero-second read, so inbound traffic is not left queued behind the request.
 * ClientBind restarts the generation's sequence numbers, and ClientSubmit records the SMSC's id
 * for later receipt matching.
 */
#include "smpp/client_session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/async_window.h"
#include "smpp/connect_host.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/pdulink.h"
#include "smpp/reader.h"
#include "smpp/reader_answers.h"
#include "smpp/sequence_numbers.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_debug_log.h"
#include "smpp/submit_builder.h"

namespace msgrelay::smpp {

namespace {

// Used when [route] CommandTimeout is unset, unparsable or not positive; a positive value is
// capped at 86400 seconds.
constexpr int kDefaultCommandTimeout = 120;
// Bind waits no longer than this even when CommandTimeout is longer: the default min(120, 30)
// gives 30.
constexpr int kMaxBindWait = 30;
// Unbind ignores CommandTimeout and always waits this fixed time.
constexpr int kUnbindWait = 10;

// Numbers are kept per connection generation, so a descriptor reused for a new socket does not
// continue the old socket's numbering.
uint32_t NextSequence(int socket) {
    return ProcessSequenceNumbers().Next(ConnectionGeneration(socket));
}

// The dump comes before the send, so the log shows the attempt even when it fails; a short write
// counts as a failure.
bool SendPdu(const Link& link, std::span<const uint8_t> pdu) {
    LinkDumpSent(link, pdu);
    return SendData(link, pdu) == static_cast<int>(pdu.size());
}

// Handles whatever the SMSC has sent meanwhile, without waiting.
void ProcessPending(const Link& link, std::string_view section) {
    // Nothing is awaited and the timeout is 0, so the reader only handles PDUs already available;
    // the scratch buffer is discarded.
    std::vector<uint8_t> scratch;
    WaitForResponseSMPP(link, section, {}, scratch, 0, ReaderMode::kClient, "", nullptr);
}

// 255 stands for "unset" in the TON/NPI keys.
uint8_t BindNumbering(std::string_view section, std::string_view key) {
    // Unset, unparsable, 0, negative and 255 or above all give 0; e.g. BindTON=1 gives 1 and
    // BindTON=255 gives 0.
    const std::optional<long> value = ParseDecimal(RouteThenSmppSetting(section, key));
    return value && *value > 0 && *value < 255 ? static_cast<uint8_t>(*value) : 0;
}

// Sends `pdu` with the sequence already in it and waits `seconds` for its response. Returns
// the response's status (see ResponseStatus), -2 or -3, logging under `operation`.
struct Exchange {
    const char* operation;
    const char* sendError;
    const char* noResponse;
    const char* gotResponse;
    bool dumpResponse;
};

// The header is read back from the encoded bytes so the response can be matched on its command_id
// and sequence_number.
int SendAndWait(const Link& link, std::string_view section, std::span<const uint8_t> pdu,
                int seconds, const Exchange& texts, std::vector<uint8_t>& response) {
    const PduHeader header = *DecodeHeader(pdu);
    if (!SendPdu(link, pdu)) {
        LinkLog(link, texts.operation, texts.sendError);
        return PDULINK_LINK_LOST;
    }
    const AwaitedRequest awaited{header.command_id, header.sequence_number};
    // Any reader result other than 1, such as a timeout or a link error, is reported as no
    // response.
    if (WaitForResponseSMPP(link, section, awaited, response, seconds, ReaderMode::kClient, "",
                            nullptr) != 1) {
        LinkLog(link, texts.operation, texts.noResponse);
        return PDULINK_NO_RESPONSE;
    }
    LinkLog(link, texts.operation, texts.gotResponse);
    if (texts.dumpResponse) {
        LinkDumpReceived(link, response);
    }
    // The response's command_status is returned as an int; 0 means the SMSC accepted the request.
    return static_cast<int>(ResponseStatus(response));
}

// The message_id of a submit response; "" when it carries none or cannot be read.
std::string ResponseMessageId(std::span<const uint8_t> response) {
    const DecodeResult decoded = Decode(response);
    // A generic_nack and a PDU that does not decode completely both give "", so no id is recorded
    // or returned for them.
    if (decoded.outcome != DecodeOutcome::kComplete ||
        decoded.pdu.header.command_id == command::kGenericNack) {
        return {};
    }
    return decoded.pdu.message_id;
}

}  // namespace

// E.g. CommandTimeout=300 gives 300, 100000 gives 86400, and 0 or "abc" gives 120.
int CommandTimeoutSeconds(std::string_view section) {
    const std::optional<long> value = ParseDecimal(RouteSetting(section, SmppKey("CommandTimeout")));
    return value && *value > 0 ? static_cast<int>(std::min(*value, 86400L))
                               : kDefaultCommandTimeout;
}

// A null buffer or size 0 writes nothing; with size 4 and "abcdef", the buffer gets "abc" and a
// terminator.
void CopyOut(char* buffer, size_t size, std::string_view text) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

int ClientConnect(int socket, std::string_view host, int port) {
    if (ConnectToHost(socket, host, port)) {
        ProcessSmppDebugLog().Line("SMPPConnect", "Exiting");
        return 0;
    }
    ProcessSmppDebugLog().Line("SMPPConnect", "Exiting, no connection");
    return PDULINK_NO_CONNECTION;
}

int ClientBind(const Link& link, std::string_view section, int interfaceVersion,
               unsigned bindCommandId, std::string_view systemId, std::string_view password,
               std::string_view systemType) {
    // With no route section, the settings file is set to SMSGW.INI in the program data directory
    // before any setting is read below.
    if (section.empty()) {
        char directory[4096];
        const unsigned length = GetProgramDataDirectory(directory, sizeof directory);
        const std::string path = std::string(directory, length) + "SMSGW.INI";
        SMSIniSetFilename(path.c_str());
    }
    // Checked before anything is built or sent.
    if (bindCommandId != command::kBindReceiver && bindCommandId != command::kBindTransmitter &&
        bindCommandId != command::kBindTransceiver) {
        LinkLogF(link, "SMPPBind", "Not a bind command %08X", bindCommandId);
        return static_cast<int>(status::kInvCmdId);
    }
    Pdu bind;
    bind.header.command_id = bindCommandId;
    bind.system_id = std::string(systemId);
    bind.password = std::string(password);
    bind.system_type = std::string(systemType);
    bind.interface_version = static_cast<uint8_t>(interfaceVersion);
    bind.addr_ton = BindNumbering(section, SmppKey("BindTON"));
    bind.addr_npi = BindNumbering(section, SmppKey("BindNPI"));
    bind.address_range = RouteSetting(section, SmppKey("AddressRange"));
    // Pending PDUs are handled before the sequence numbers restart.
    ProcessPending(link, section);

    const uint64_t generation = ConnectionGeneration(link.socket);
    // Reset followed by Next gives the bind the first sequence number of this generation.
    ProcessSequenceNumbers().Reset(generation);
    bind.header.sequence_number = ProcessSequenceNumbers().Next(generation);
    const EncodeResult encoded = Encode(bind);
    // Overlong credentials stop here with the codec's status, and nothing is sent.
    if (encoded.status != status::kOk) {
        LinkLogF(link, "SMPPBind", "Bind fields refused, status %08X", encoded.status);
        return static_cast<int>(encoded.status);
    }
    std::vector<uint8_t> response;
    const Exchange texts{"SMPPBind", "Error sending data during SMPPBind", "SMPP response failed",
                         "Got an SMPP response", true};
    return SendAndWait(link, section, encoded.bytes,
                       std::min(CommandTimeoutSeconds(section), kMaxBindWait), texts, response);
}

int ClientSubmit(const Link& link, std::string_view section, const OutboundMessage& message,
                 char* messageId, std::string_view gatewayMessageId) {
    constexpr const char* kOperation = "SMPPSubmitMessage";
    // Cleared first, so every error return leaves "" in the caller's buffer.
    CopyOut(messageId, PDULINK_MESSAGE_ID_SIZE, "");
    if (!CheckLinkStatus(link)) {
        LinkLog(link, kOperation, "Connection is terminated unexpectedly");
        return PDULINK_LINK_LOST;
    }
    // The number is taken before the build, so a refused build still uses up a sequence number.
    const uint32_t sequence = NextSequence(link.socket);
    ProcessPending(link, section);

    BuiltPdu built = BuildSubmitPdu(section, message, SubmitVariant::kSynchronous);
    // Notes are logged even when the build is refused, so the reason for the refusal reaches the
    // log.
    for (const std::string& note : built.notes) {
        LinkLog(link, kOperation, note);
    }
    if (built.status != status::kOk) {
        return static_cast<int>(built.status);
    }
    built.pdu.header.sequence_number = sequence;
    const EncodeResult encoded = Encode(built.pdu);
    if (encoded.status != status::kOk) {
        LinkLogF(link, kOperation, "Message refused by the encoder, status %08X", encoded.status);
        return static_cast<int>(encoded.status);
    }
    std::vector<uint8_t> response;
    const Exchange texts{kOperation, "Error sending data during SMPPSubmitMessage",
                         "SMPP response failed", "Got an SMPP response", true};
    const int result =
        SendAndWait(link, section, encoded.bytes, CommandTimeoutSeconds(section), texts, response);
    // A refusal by the SMSC, -2 or -3 returns here, leaving the caller's messageId empty.
    if (result != 0) {
        return result;
    }
    const std::string smscId = ResponseMessageId(response);
    // Tracking needs a named route, the gateway's id and the SMSC's id; without any of them the
    // submit still returns 0, but nothing is recorded.
    if (built.trackingWanted && !section.empty() && !gatewayMessageId.empty() && !smscId.empty()) {
        const std::string sectionText(section);
        const std::string gatewayText(gatewayMessageId);
        SMSCMessageIdAdd(sectionText.c_str(), smscId.c_str(), gatewayText.c_str(),
                         built.localUser.c_str(), message.source.c_str(),
                         message.destination.c_str());
    }
    CopyOut(messageId, PDULINK_MESSAGE_ID_SIZE, smscId);
    return 0;
}

int ClientEnquireLink(const Link& link, std::string_view section) {
    constexpr const char* kOperation = "SMPPEnquireLink";
    const uint32_t sequence = NextSequence(link.socket);
    // Zero-second yield: pending PDUs and expired windowed submissions are handled before the link
    // check and the enquire_link.
    ClientYield(link, section, 0, nullptr);
    if (!CheckLinkStatus(link)) {
        LinkLog(link, kOperation,
                "Error sending data during SMPPEnquireLink - connection was terminated "
                "unexpectedly");
        return PDULINK_LINK_LOST;
    }
    LinkLog(link, kOperation, "Sending enquire_link");
    // enquire_link has no body: only a header with command_status 0.
    const std::vector<uint8_t> pdu = EncodeHeaderOnly(command::kEnquireLink, 0, sequence);
    std::vector<uint8_t> response;
    const Exchange texts{kOperation, "Error sending data during SMPPEnquireLink",
                         "SMPP response failed on SMPPEnquireLink",
                         "Response received for enquire_link", false};
    return SendAndWait(link, section, pdu, CommandTimeoutSeconds(section), texts, response);
}

int ClientUnbind(const Link& link, std::string_view section) {
    constexpr const char* kOperation = "SMPPUnbind";
    const uint32_t sequence = NextSequence(link.socket);
    ProcessPending(link, section);
    if (!CheckLinkStatus(link)) {
        LinkLog(link, kOperation, "Connection is terminated unexpectedly");
        return PDULINK_LINK_LOST;
    }
    const std::vector<uint8_t> pdu = EncodeHeaderOnly(command::kUnbind, 0, sequence);
    std::vector<uint8_t> response;
    const Exchange texts{kOperation, "Error sending data during SMPPUnbind", "SMPP response failed",
                         "Got an SMPP response", true};
    // Unbind waits kUnbindWait rather than the route's CommandTimeout.
    return SendAndWait(link, section, pdu, kUnbindWait, texts, response);
}

int ClientYield(const Link& link, std::string_view section, int timeoutSeconds, int* linkError) {
    std::vector<uint8_t> scratch;
    // A negative timeout is clamped to 0, i.e. only pending input; linkError is passed through to
    // the reader.
    WaitForResponseSMPP(link, section, {}, scratch, std::max(timeoutSeconds, 0),
                        ReaderMode::kClient, "", linkError);
    // Expiry runs after the read, whatever the read returned.
    CheckSmppSubmitAsyncQ(link.socket, {});
    return 0;
}

}  // namespace msgrelay::smpp
