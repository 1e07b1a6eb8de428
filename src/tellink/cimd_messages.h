// The operations the session sends and the messages it receives, as pure functions between the
// gateway's terms (sender, recipient, UTF-8 text or hex data, flags) and CIMD2 messages: login
// (01), alive (40), submit (03), the responses the library sends, and the reading of a deliver
// message (20) or deliver status report (23) into what the receive callback gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tellink/cimd_codec.h"

namespace msgrelay::tellink {

CimdMessage BuildLogin(std::string_view user, std::string_view password, int packet);
CimdMessage BuildAlive(int packet);

struct SubmitRequest {
    std::string_view sender{};     // digits ("+" allowed first), or alphanumeric
    std::string_view recipient{};  // digits, optionally after "+"
    int protocolId = 0;
    int dataCoding = 0;
    std::string_view udhHex{};
    std::string_view message{};  // UTF-8 text, or hex data when binary
    unsigned flags = 0;
    bool binary = false;
    bool receiptsDisabled = false;  // the route never asks for status reports
    bool enrouteReports = false;    // also ask for reports of temporary failures
};

struct BuiltSubmit {
    int status = 0;  // 0, or the error code that refuses the request before it is sent
    CimdMessage message;
    std::string detail;  // why it was refused
};

// Submit (03). A recipient that is no number gives 300, a UDH or data that is not hex 2, user
// data beyond its parameter's size 302.
BuiltSubmit BuildSubmit(const SubmitRequest& request, int packet);

// The response to an operation (its code plus 50) with the same packet number; errorCode 0
// sends no error code. The general error response (98) and nack (99) are built the same way.
CimdMessage BuildResponse(int op, int packet, int errorCode = 0, std::string errorText = "");

// The message id of a submitted message: the destination address without "+", ":" and the
// service centre time stamp; "" without a time stamp. A status report names its message by the
// same two parameters.
std::string MessageIdOf(std::string_view destination, std::string_view timeStamp);

// A received 20 or 23 in the receive callback's terms.
struct InboundMessage {
    std::string sender{};
    std::string recipient{};
    int protocolId = 0;
    int dataCoding = 0;
    std::string udhHex{};
    std::string message{};  // UTF-8 text, or upper-case hex when binary
    unsigned flags = 0;
    bool binary = false;
    std::string messageId{};  // 23: the id of the reported message
};

// nullopt (with `detail`) for a 20 or 23 whose parameters cannot be read: the SMSC gets
// error code 2.
std::optional<InboundMessage> ReadInbound(const CimdMessage& message, std::string* detail);

// UTF-8 to big-endian UTF-16 as upper-case hex, and back; hex to bytes and back.
std::string HexEncode(std::string_view bytes);
std::optional<std::string> HexDecode(std::string_view hex);
std::string TextToUcs2Hex(std::string_view utf8);
std::optional<std::string> Ucs2HexToText(std::string_view hex);

// True when a data coding scheme says UCS-2: the general data coding groups (0x00-0x3F) with
// alphabet bits 10, or the message waiting group that stores UCS-2 (0xEx).
bool IsUcs2DataCoding(int dcs);

}  // namespace msgrelay::tellink
