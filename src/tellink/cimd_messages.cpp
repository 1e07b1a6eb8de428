/*
 * Turns gateway requests into CIMD2 messages, and CIMD2 deliveries back into inbound messages.
 * BuildSubmit checks the addresses and hex fields, chooses the originator form, the status report
 * bits and the payload parameter, and refuses a payload longer than the table allows; a refusal
 * carries a CIMD2 error code and a detail. ReadInbound handles deliveries and status reports,
 * turning UCS-2 user data into UTF-8 and status codes into receipt flags. UCS-2 travels as
 * big-endian 16-bit units in hex.
 */
#include "tellink/cimd_messages.h"

#include <cstdio>

#include "tellink/cimd_text.h"
#include "tellink/tellink.h"
#include "textcodec/text_codec.h"

namespace msgrelay::tellink {
namespace {

constexpr size_t kMaxAlphanumericChars = 11;

// Status report request (056) bits: temporary error, validity period expired, delivery failed,
// delivery successful, cancelled, deleted by the operator.
constexpr int kReportTemporaryError = 1;
// 2 | 4 | 16 | 32 is 54: expired, failed, cancelled and deleted.
constexpr int kReportFinalFailures = 2 | 4 | 16 | 32;
constexpr int kReportDelivered = 8;

// Status codes (061) of a status report.
constexpr int kStatusNone = 0;
constexpr int kStatusInProcess = 1;
constexpr int kStatusDelivered = 4;
constexpr int kStatusNoResponse = 5;

// A leading '+' is dropped before counting, so "+3161234" counts seven digits; a lone "+" or an
// empty string is not an address.
bool IsAddress(std::string_view address, size_t maxDigits) {
    if (!address.empty() && address.front() == '+') {
        address.remove_prefix(1);
    }
    if (address.empty() || address.size() > maxDigits) {
        return false;
    }
    for (char c : address) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int DigitValue(std::string_view digits, int fallback) {
    if (digits.empty()) {
        return fallback;
    }
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string Upper(std::string_view hex) {
    std::string text(hex);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
    return textcodec::OctetsToHex(bytes);
}

// Needs an even length and hex digits only; an empty input gives empty bytes, which lets
// ReadInbound accept a missing UDH.
std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = textcodec::HexDigitValue(hex[i]);
        const int low = textcodec::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return bytes;
}

// Each unit is written high byte first, so "A" (U+0041) becomes "0041".
std::string TextToUcs2Hex(std::string_view utf8) {
    const std::u16string units = textcodec::Utf8ToUcs2(utf8);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return HexEncode(bytes);
}

std::optional<std::string> Ucs2HexToText(std::string_view hex) {
    std::optional<std::string> bytes = HexDecode(hex);
    // UCS-2 needs whole 16-bit units, so an odd byte count is refused even when the hex itself is
    // valid.
    if (!bytes || bytes->size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(bytes->size() / 2);
    for (size_t i = 0; i < bytes->size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) << 8 |
                                              static_cast<unsigned char>((*bytes)[i + 1])));
    }
    return textcodec::Ucs2ToUtf8(units);
}

// Groups 0x00-0x30 mean UCS-2 when bits 2-3 are 10, as in 0x08 or 0x18; group 0xE0 also counts; a
// negative value or any other value does not.
bool IsUcs2DataCoding(int dcs) {
    if (dcs < 0) {
        return false;
    }
    const int group = dcs & 0xF0;
    if (group <= 0x30) {
        return (dcs & 0x0C) == 0x08;
    }
    return group == 0xE0;
}

CimdMessage BuildLogin(std::string_view user, std::string_view password, int packet) {
    CimdMessage message = MakeMessage(op::kLogin, packet);
    message.Set(param::kUserIdentity, std::string(user));
    message.Set(param::kPassword, std::string(password));
    return message;
}

CimdMessage BuildAlive(int packet) {
    return MakeMessage(op::kAlive, packet);
}

BuiltSubmit BuildSubmit(const SubmitRequest& request, int packet) {
    BuiltSubmit built;
    CimdMessage& message = built.message;
    message = MakeMessage(op::kSubmit, packet);

    // The recipient is checked before any other field, so a bad number is always reported as an
    // address error.
    if (!IsAddress(request.recipient, 20)) {
        built.status = ec::kIncorrectDestinationAddress;
        built.detail = "recipient is not a number";
        return built;
    }
    message.Set(param::kDestinationAddress, std::string(request.recipient));

    // A sender of digits goes as a numeric originator; anything else is passed through
    // Utf8ToCimdText with a limit of 11 and sent as an alphanumeric originator.
    if (request.sender.empty()) {
        // No originator: the SMSC puts in the account's own.
    } else if (IsAddress(request.sender, 20)) {
        message.Set(param::kOriginatingAddress, std::string(request.sender));
    } else {
        message.Set(param::kAlphanumericOriginatingAddress,
                    Utf8ToCimdText(request.sender, kMaxAlphanumericChars));
    }

    const bool wantsReport =
        (request.flags & (TELLINK_FLAG_RECEIPT | TELLINK_FLAG_FAILURE_RECEIPT)) != 0;
    // Either receipt flag requests the failures (54); a full receipt adds delivery (8) and enroute
    // reports add 1, so a full request with enroute gives 63.
    if (wantsReport && !request.receiptsDisabled) {
        int bits = kReportFinalFailures;
        if ((request.flags & TELLINK_FLAG_RECEIPT) != 0) {
            bits |= kReportDelivered;
        }
        if (request.enrouteReports) {
            bits |= kReportTemporaryError;
        }
        message.Set(param::kStatusReportRequest, std::to_string(bits));
    }
    // Zero and values beyond one byte leave the parameter absent.
    if (request.protocolId > 0 && request.protocolId <= 0xFF) {
        message.Set(param::kProtocolIdentifier, std::to_string(request.protocolId));
    }
    if (request.dataCoding > 0 && request.dataCoding <= 0xFF) {
        message.Set(param::kDataCodingScheme, std::to_string(request.dataCoding));
    }
    if (!request.udhHex.empty()) {
        if (!HexDecode(request.udhHex)) {
            built.status = ec::kSyntaxError;
            built.detail = "UDH is not hexadecimal";
            return built;
        }
        message.Set(param::kUserDataHeader, Upper(request.udhHex));
    }

    int payloadParam = param::kUserData;
    std::string payload;
    // Binary requests send the caller's hex as binary user data, UCS-2 coding sends the text as
    // UCS-2 hex in that same parameter, and everything else goes as CIMD text.
    if (request.binary) {
        if (!HexDecode(request.message)) {
            built.status = ec::kSyntaxError;
            built.detail = "binary data is not hexadecimal";
            return built;
        }
        payloadParam = param::kUserDataBinary;
        payload = Upper(request.message);
    } else if (IsUcs2DataCoding(request.dataCoding)) {
        payloadParam = param::kUserDataBinary;
        payload = TextToUcs2Hex(request.message);
    } else {
        payload = Utf8ToCimdText(request.message);
    }
    // The limit is counted in characters of the encoded payload, so each UCS-2 unit uses four of
    // them.
    const ParamDef* def = FindParamDef(payloadParam);
    if (payload.size() > def->maxChars) {
        built.status = ec::kUserDataSyntaxError;
        built.detail = "user data of " + std::to_string(payload.size()) + " characters";
        return built;
    }
    message.Set(payloadParam, std::move(payload));
    return built;
}

CimdMessage BuildResponse(int op, int packet, int errorCode, std::string errorText) {
    // Request codes get the response offset added; a code already at or above it is used as given.
    const int code = op < op::kResponseOffset ? op + op::kResponseOffset : op;
    CimdMessage message = MakeMessage(code, packet);
    if (errorCode > 0) {
        char text[8];
        // The code is written as three digits, so 2 becomes "002", and modulo 1000 keeps it to
        // three; an empty text stays absent.
        std::snprintf(text, sizeof text, "%03d", errorCode % 1000);
        message.Set(param::kErrorCode, text);
        message.Set(param::kErrorText, std::move(errorText));
    }
    return message;
}

// An empty time stamp gives an empty id, and the '+' is dropped so that "+316" and "316" name the
// same message.
std::string MessageIdOf(std::string_view destination, std::string_view timeStamp) {
    if (timeStamp.empty()) {
        return "";
    }
    if (!destination.empty() && destination.front() == '+') {
        destination.remove_prefix(1);
    }
    return std::string(destination) + ":" + std::string(timeStamp);
}

std::optional<InboundMessage> ReadInbound(const CimdMessage& message, std::string* detail) {
    if (message.op != op::kDeliverMessage && message.op != op::kDeliverStatusReport) {
        *detail = "not a message or status report";
        return std::nullopt;
    }
    InboundMessage inbound;
    // The numeric originator wins, and the alphanumeric one is read only when 023 is absent.
    std::string originator(message.Get(param::kOriginatingAddress));
    if (originator.empty()) {
        originator = CimdTextToUtf8(message.Get(param::kAlphanumericOriginatingAddress));
    }
    const std::string destination(message.Get(param::kDestinationAddress));
    inbound.dataCoding = DigitValue(message.Get(param::kDataCodingScheme), 0);
    inbound.protocolId = DigitValue(message.Get(param::kProtocolIdentifier), 0);
    if (inbound.dataCoding > 0xFF || inbound.protocolId > 0xFF) {
        *detail = "data coding scheme or protocol identifier beyond 255";
        return std::nullopt;
    }
    const std::string_view udh = message.Get(param::kUserDataHeader);
    // An absent UDH decodes as empty and passes; only an odd length or a non-hex digit fails.
    if (!HexDecode(udh)) {
        *detail = "user data header of an odd length";
        return std::nullopt;
    }
    inbound.udhHex = Upper(udh);
    if (message.Has(param::kUserDataBinary)) {
        const std::optional<std::string> data = HexDecode(message.Get(param::kUserDataBinary));
        if (!data) {
            *detail = "user data binary of an odd length";
            return std::nullopt;
        }
        if (IsUcs2DataCoding(inbound.dataCoding)) {
            // Only a UCS-2 coding turns the bytes into text; any other coding passes them on as
            // hex with binary set.
            std::optional<std::string> text = Ucs2HexToText(HexEncode(*data));
            if (!text) {
                *detail = "UCS-2 user data of an odd length";
                return std::nullopt;
            }
            inbound.message = std::move(*text);
        } else {
            inbound.message = HexEncode(*data);
            inbound.binary = true;
        }
    } else {
        inbound.message = CimdTextToUtf8(message.Get(param::kUserData));
    }

    if (message.op == op::kDeliverMessage) {
        inbound.sender = std::move(originator);
        inbound.recipient = destination;
        return inbound;
    }
    // A status report comes from the handset the reported message went to (021) to its
    // originator (023), and names that message by 021 and its time stamp (060).
    if (!message.Has(param::kServiceCentreTimeStamp) || !message.Has(param::kStatusCode)) {
        *detail = "status report without time stamp or status code";
        return std::nullopt;
    }
    // Sender and recipient are swapped compared with a delivery, and the message id is built from
    // 021 and 060.
    inbound.sender = destination;
    inbound.recipient = std::move(originator);
    inbound.messageId = MessageIdOf(destination, message.Get(param::kServiceCentreTimeStamp));
    inbound.flags |= TELLINK_FLAG_IS_RECEIPT;
    // Status 4 marks delivery, 0, 1 and 5 mark the message as still en route, and any other code
    // marks a failure.
    const int status = DigitValue(message.Get(param::kStatusCode), kStatusNone);
    if (status == kStatusDelivered) {
        inbound.flags |= TELLINK_FLAG_DELIVERED;
    } else if (status == kStatusNone || status == kStatusInProcess || status == kStatusNoResponse) {
        inbound.flags |= TELLINK_FLAG_ENROUTE;
    } else {
        inbound.flags |= TELLINK_FLAG_FAILED;
    }
    return inbound;
}

}  // namespace msgrelay::tellink
