/*
 * Turns the gateway's submit requests, logins and keep-alives into UCP operation messages, builds
 * the positive and negative results, and reads received deliveries and notifications back into
 * gateway terms. Each builder starts from MakeMessage for its operation type, variant and TRN,
 * then sets named fields, with the value encodings done by the ucp_fields helpers. BuildSubmit
 * checks the request before it sets the payload, and it reports a refusal through BuiltSubmit's
 * status and detail. ReadInbound returns nullopt and puts a reason in detail when any field cannot
 * be read.
 */
#include "emilink/ucp_messages.h"

#include <cstdio>

#include "emilink/emilink.h"
#include "emilink/ucp_fields.h"

namespace msgrelay::emilink {
namespace {

constexpr const char* kOtoaAlphanumeric = "5039";
constexpr const char* kOtoaInternational = "1139";

// Zero-pads to at least four digits, as RPID takes them: 63 gives "0063". BuildSubmit only passes
// values from 1 to 255.
std::string Digits4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

// Strips at most one leading "+". The caller still has to check that the rest is digits.
std::string_view WithoutPlus(std::string_view address) {
    if (!address.empty() && address.front() == '+') {
        address.remove_prefix(1);
    }
    return address;
}

// Reads a decimal field, and returns the fallback when the field is empty: "" with fallback 0
// gives 0, and "0127" gives 127. Each character counts as one decimal digit.
int DigitValue(std::string_view field, int fallback) {
    if (field.empty()) {
        return fallback;
    }
    int value = 0;
    for (char c : field) {
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// The password goes through HexEncode, so each byte becomes two upper-case hex digits. Session
// passes TRN 0, and StartOperation sets the real TRN before sending.
UcpMessage BuildLogin(std::string_view user, std::string_view password, int trn) {
    UcpMessage message = MakeMessage(kSessionManagement, Variant::kOperation, trn);
    message.Set("OAdC", std::string(user));
    message.Set("OTON", "6");
    message.Set("ONPI", "5");
    message.Set("STYP", "1");
    message.Set("PWD", HexEncode(password));
    message.Set("VERS", "0100");
    return message;
}

UcpMessage BuildAlert(std::string_view address, int trn) {
    UcpMessage message = MakeMessage(kAlert, Variant::kOperation, trn);
    const std::string_view digits = WithoutPlus(address);
    // An address that is not 1 to 16 digits once the "+" is removed leaves AdC unset, and the
    // alert goes out without it.
    if (IsNumericAddress(digits)) {
        message.Set("AdC", std::string(digits));
    }
    message.Set("PID", "0539");
    return message;
}

BuiltSubmit BuildSubmit(const SubmitRequest& request, int trn) {
    BuiltSubmit built;
    UcpMessage& message = built.message;
    message = MakeMessage(kSubmitShortMessage, Variant::kOperation, trn);

    // Nothing after the operation header is set until the recipient passes this check. A refused
    // request returns with only status and detail telling why.
    const std::string_view recipient = WithoutPlus(request.recipient);
    if (!IsNumericAddress(recipient)) {
        built.status = ec::kAdcInvalid;
        built.detail = "recipient is not a number";
        return built;
    }
    message.Set("AdC", std::string(recipient));

    const std::string_view sender = WithoutPlus(request.sender);
    if (sender.empty()) {
        // No originator: the SMSC puts in the account's own.
    } else if (IsNumericAddress(sender)) {
        message.Set("OAdC", std::string(sender));
        // request.sender still has the "+" that WithoutPlus removed. So "+4912345" gets OTOA 1139,
        // while "4912345" goes without OTOA.
        if (request.sender.front() == '+') {
            message.Set("OTOA", kOtoaInternational);
        }
    } else {
        // Anything that is not digits, "+ABC" included, is packed from the full request.sender, so
        // the "+" is kept as a character.
        message.Set("OAdC", EncodeAlphanumericAddress(request.sender));
        message.Set("OTOA", kOtoaAlphanumeric);
    }

    const bool wantsReceipt =
        (request.flags & (EMILINK_FLAG_RECEIPT | EMILINK_FLAG_FAILURE_RECEIPT)) != 0;
    // A receipt asks for delivered and not delivered (1|2 = 3), while a failure receipt alone asks
    // for not delivered (2). enrouteReports adds buffered, giving 7 or 6. With receiptsDisabled
    // set, neither NRq nor NT is sent.
    if (wantsReceipt && !request.receiptsDisabled) {
        // NT: 1 delivered, 2 not delivered, 4 buffered.
        int nt = (request.flags & EMILINK_FLAG_RECEIPT) != 0 ? 3 : 2;
        if (request.enrouteReports) {
            nt |= 4;
        }
        message.Set("NRq", "1");
        message.Set("NT", std::to_string(nt));
    }
    // RPID is sent only for a protocol id from 1 to 255, so 0 leaves it out.
    if (request.protocolId > 0 && request.protocolId <= 0xFF) {
        message.Set("RPID", Digits4(request.protocolId));
    }

    ExtraServices services;
    std::string payload;
    // Here the UDH is only checked to be hex. It goes into XSer type 01 as given.
    if (!request.udhHex.empty()) {
        if (!HexDecode(request.udhHex)) {
            built.status = ec::kSyntaxError;
            built.detail = "UDH is not hexadecimal";
            return built;
        }
        services.udhHex.assign(request.udhHex);
    }
    // Binary data is decoded and encoded again, so Msg holds upper-case hex. NB counts bits, so 3
    // octets give 24.
    if (request.binary) {
        const std::optional<std::string> data = HexDecode(request.message);
        if (!data) {
            built.status = ec::kSyntaxError;
            built.detail = "binary data is not hexadecimal";
            return built;
        }
        payload = HexEncode(*data);
        message.Set("MT", "4");
        message.Set("NB", std::to_string(data->size() * 8));
    } else if (IsUcs2DataCoding(request.dataCoding)) {
        payload = TextToUcs2Hex(request.message);
        message.Set("MT", "4");
        message.Set("NB", std::to_string(payload.size() * 4));
    } else {
        // Any other coding goes as MT 3 IRA text, which sets no NB.
        payload = TextToIraHex(request.message);
        message.Set("MT", "3");
    }
    // A DCS of 0, or one beyond an octet, leaves dcs at -1, which marks type 02 as absent.
    if (request.dataCoding > 0 && request.dataCoding <= 0xFF) {
        services.dcs = request.dataCoding;
    }
    // The length limit comes from the Msg field's definition for operation 51, so the check
    // follows the codec's table. FieldIndex must find Msg there.
    const FieldDef& msgField =
        message.def->fields[static_cast<size_t>(FieldIndex(*message.def, "Msg"))];
    if (payload.size() > msgField.maxChars) {
        built.status = ec::kMessageTooLong;
        // The size is reported in octets, at two hex digits each: 900 digits report 450 octets.
        built.detail = "message of " + std::to_string(payload.size() / 2) + " octets";
        return built;
    }
    // Msg and XSer are set only after every check has passed.
    message.Set("Msg", std::move(payload));
    message.Set("XSer", EncodeXSer(services));
    return built;
}

UcpMessage BuildAck(int ot, int trn, std::string sm) {
    UcpMessage message = MakeMessage(ot, Variant::kAck, trn);
    message.Set("SM", std::move(sm));
    return message;
}

UcpMessage BuildNack(int ot, int trn, int errorCode, std::string sm) {
    UcpMessage message = MakeMessage(ot, Variant::kNack, trn);
    char code[8];
    // EC always has two digits: 6 gives "06", and 124 keeps only its last two digits, "24".
    std::snprintf(code, sizeof code, "%02d", errorCode % 100);
    message.Set("EC", code);
    message.Set("SM", std::move(sm));
    return message;
}

// Only an operation of type 52 or 53 is read. Results and other types give nullopt.
std::optional<InboundMessage> ReadInbound(const UcpMessage& message, std::string* detail) {
    if (message.variant != Variant::kOperation ||
        (message.ot != kDeliverShortMessage && message.ot != kDeliveryNotification)) {
        *detail = "not a message or notification";
        return std::nullopt;
    }
    InboundMessage inbound;
    std::string originator(message.Get("OAdC"));
    // OAdC is unpacked only when OTOA says it is alphanumeric. Otherwise the originator stays as
    // sent.
    if (message.Get("OTOA") == kOtoaAlphanumeric) {
        std::optional<std::string> decoded = DecodeAlphanumericAddress(originator);
        if (!decoded) {
            *detail = "alphanumeric OAdC malformed";
            return std::nullopt;
        }
        originator = std::move(*decoded);
    }
    const std::string adc(message.Get("AdC"));
    inbound.scts = std::string(message.Get("SCTS"));
    // An absent RPID gives protocol id 0.
    inbound.protocolId = DigitValue(message.Get("RPID"), 0);

    // When XSer carries a DCS, that DCS wins over the default chosen for each message type below.
    const std::optional<ExtraServices> services = DecodeXSer(message.Get("XSer"));
    if (!services) {
        *detail = "XSer malformed";
        return std::nullopt;
    }
    inbound.udhHex = services->udhHex;
    const std::string_view mt = message.Get("MT");
    const std::string_view msg = message.Get("Msg");
    if (mt == "3") {
        std::optional<std::string> text = IraHexToText(msg);
        if (!text) {
            *detail = "AMsg is not IRA-encoded";
            return std::nullopt;
        }
        inbound.message = std::move(*text);
        // MT 3 text defaults to DCS 0.
        inbound.dataCoding = services->dcs >= 0 ? services->dcs : 0;
    } else if (mt == "4") {
        std::optional<std::string> data = HexDecode(msg);
        if (!data) {
            *detail = "TMsg is not hexadecimal";
            return std::nullopt;
        }
        // NB may count fewer bits than the octets hold; the rest is padding.
        const int bits = DigitValue(message.Get("NB"), static_cast<int>(data->size() * 8));
        if (bits > static_cast<int>(data->size() * 8)) {
            *detail = "NB beyond TMsg";
            return std::nullopt;
        }
        data->resize(static_cast<size_t>((bits + 7) / 8));
        // MT 4 defaults to DCS 4, which IsUcs2DataCoding does not treat as UCS-2, so such data is
        // handed on as hex and marked binary.
        inbound.dataCoding = services->dcs >= 0 ? services->dcs : 4;
        if (IsUcs2DataCoding(inbound.dataCoding)) {
            // The octets are encoded back to hex because Ucs2HexToText takes hex.
            std::optional<std::string> text = Ucs2HexToText(HexEncode(*data));
            if (!text) {
                *detail = "UCS-2 TMsg of an odd length";
                return std::nullopt;
            }
            inbound.message = std::move(*text);
        } else {
            inbound.message = HexEncode(*data);
            inbound.binary = true;
        }
    } else if (mt == "2") {
        inbound.message = std::string(msg);  // NMsg: digits
    } else if (!(mt.empty() && msg.empty() && message.ot == kDeliveryNotification)) {
        *detail = "message type " + std::string(mt);
        return std::nullopt;
    }

    // For a 52, the originator is the sender and AdC the recipient. NRq 1 sets the receipt flag.
    if (message.ot == kDeliverShortMessage) {
        inbound.sender = std::move(originator);
        inbound.recipient = adc;
        if (message.Get("NRq") == "1") {
            inbound.flags |= EMILINK_FLAG_RECEIPT;
        }
        return inbound;
    }
    // A notification comes from the handset the reported message went to (AdC) to its
    // originator (OAdC), and names that message by AdC and its SCTS.
    inbound.sender = adc;
    inbound.recipient = std::move(originator);
    inbound.messageId = adc + ":" + inbound.scts;
    inbound.flags |= EMILINK_FLAG_IS_RECEIPT;
    const std::string_view dst = message.Get("Dst");
    // Dst 0 maps to delivered and 1 to en route. Any other value, an absent Dst included, counts
    // as failed.
    if (dst == "0") {
        inbound.flags |= EMILINK_FLAG_DELIVERED;
    } else if (dst == "1") {
        inbound.flags |= EMILINK_FLAG_ENROUTE;
    } else {
        inbound.flags |= EMILINK_FLAG_FAILED;
    }
    return inbound;
}

// This is the same AdC:SCTS pair that ReadInbound gives a 53 as its messageId.
std::string InboundAckText(const UcpMessage& message) {
    return std::string(message.Get("AdC")) + ":" + std::string(message.Get("SCTS"));
}

}  // namespace msgrelay::emilink
