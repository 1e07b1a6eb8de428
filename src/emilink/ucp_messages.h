// The operations the session sends and the messages it receives, as pure functions between the
// gateway's terms (sender, recipient, UTF-8 text or hex data, flags) and UCP frames: login (60),
// alert (31), submit (51), the results the library sends, and the reading of a deliver short
// message (52) or delivery notification (53) into what the receive callback gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "emilink/ucp_codec.h"

namespace msgrelay::emilink {

// Login: OAdC = user, OTON 6 (abbreviated), ONPI 5 (private), STYP 1 (open session), PWD the
// password IRA-encoded, VERS 0100.
UcpMessage BuildLogin(std::string_view user, std::string_view password, int trn);

// Alert as keep-alive: AdC the address (digits only; "" when it has none), PID 0539.
UcpMessage BuildAlert(std::string_view address, int trn);

struct SubmitRequest {
    std::string_view sender{};     // digits, "+" and digits, or alphanumeric (OTOA 5039)
    std::string_view recipient{};  // digits, optionally after "+"
    int protocolId = 0;
    int dataCoding = 0;
    std::string_view udhHex{};
    std::string_view message{};  // UTF-8 text, or hex data when binary
    unsigned flags = 0;
    bool binary = false;
    bool receiptsDisabled = false;  // the route never asks for notifications
    bool enrouteReports = false;    // also ask for buffered notifications
};

struct BuiltSubmit {
    int status = 0;  // 0, or the EC that refuses the request before it is sent
    UcpMessage message;
    std::string detail;  // why it was refused
};

// Submit short message (51). A recipient that is no number gives EC 06, data that is not hex
// EC 02, a message beyond the Msg field EC 24.
BuiltSubmit BuildSubmit(const SubmitRequest& request, int trn);

// Positive result of an operation (5x: ACK, MVP, SM; 31 and 60: ACK, SM) and negative result.
UcpMessage BuildAck(int ot, int trn, std::string sm);
UcpMessage BuildNack(int ot, int trn, int errorCode, std::string sm);

// A received 52 or 53 in the receive callback's terms.
struct InboundMessage {
    std::string sender{};
    std::string recipient{};
    int protocolId = 0;
    int dataCoding = 0;
    std::string udhHex{};
    std::string message{};  // UTF-8 text, or upper-case hex when binary
    unsigned flags = 0;
    bool binary = false;
    std::string messageId{};  // 53: "AdC:SCTS" of the reported message
    std::string scts{};
};

// nullopt (with `detail`) for a 52 or 53 whose fields cannot be read: the SMSC gets EC 02.
std::optional<InboundMessage> ReadInbound(const UcpMessage& message, std::string* detail);

// The SM of the positive result to a received 52 or 53: "AdC:SCTS".
std::string InboundAckText(const UcpMessage& message);

}  // namespace msgrelay::emilink
