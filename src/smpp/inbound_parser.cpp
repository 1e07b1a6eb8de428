// Inbound messages on SMSC links. The PDU is walked leniently (inbound_fields), its body turned
// into the gateway's form (inbound_body), and a delivery receipt, in whichever form the SMSC
// sent it (esm_class bits with the receipt TLVs, or "id:... dlvrd:..." text), is given its state
// and mapped back to the gateway's own message id through the message-id store, so that the
// gateway can hand it to whoever submitted the message.
#include "smpp/inbound_parser.h"

#include <ctime>
#include <optional>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/callbacks.h"
#include "smpp/data_coding.h"
#include "smpp/inbound_body.h"
#include "smpp/inbound_fields.h"
#include "smpp/pdu_tlv.h"
#include "smpp/receipt_text.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_options.h"

namespace msgrelay::smpp {
namespace {

constexpr uint8_t kEsmUdhIndicator = 0x40;
constexpr uint8_t kEsmReceiptBits = 0x0C;  // delivery receipt or intermediate notification
constexpr size_t kMaxReceiptId = 149;
constexpr unsigned kRequestFlags = PDULINK_FLAG_RECEIPT | PDULINK_FLAG_FAILURE_RECEIPT;

std::optional<uint8_t> HexOctetSetting(std::string_view section, std::string_view key) {
    const std::optional<uint32_t> value = ParseHex(RouteSetting(section, key));
    if (!value || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value);
}

ReceiveCodingSettings RouteCodingSettings(std::string_view section) {
    ReceiveCodingSettings settings;
    settings.textOverride = RouteFlag(section, SmppKey("SMSCCharsetReceiveTextOverride"));
    settings.unicodeOverride = HexOctetSetting(section, SmppKey("UnicodeDCSOverride"));
    settings.textDcsOverride = HexOctetSetting(section, SmppKey("TextDCSOverride"));
    settings.binaryOverride = HexOctetSetting(section, SmppKey("BinaryDCSOverride"));
    settings.charset = ParseSmscCharset(RouteSetting(section, SmppKey("SMSCCharset")));
    return settings;
}

BodySettings RouteBodySettings(std::string_view section) {
    BodySettings settings;
    settings.gsmPack = RouteFlag(section, SmppKey("GSMPack"));
    settings.gsmPackReceive = RouteFlag(section, SmppKey("GSMPackReceive"));
    settings.nullRemap = HexOctetSetting(section, SmppKey("NullRemap"));
    settings.recogniseReceiptText = true;
    return settings;
}

// TON 1 is an international number: the gateway writes those with a leading "+".
std::string Address(const std::string& address, uint8_t ton) {
    if (ton == 1 && !address.empty() && address.front() != '+') {
        return "+" + address;
    }
    return address;
}

unsigned RequestFlags(uint8_t registeredDelivery) {
    switch (registeredDelivery & 0x03) {
        case 1:
            return PDULINK_FLAG_RECEIPT;
        case 2:
            return PDULINK_FLAG_FAILURE_RECEIPT;
        default:
            return 0;
    }
}

// message_state is one octet; some SMSCs send it in two, as the integer it holds.
std::optional<unsigned> MessageState(const std::vector<Tlv>& tlvs) {
    if (const std::optional<uint8_t> state = GetTlv8(tlvs, tag::kMessageState)) {
        return *state;
    }
    if (const std::optional<uint16_t> state = GetTlv16(tlvs, tag::kMessageState)) {
        return *state;
    }
    return std::nullopt;
}

unsigned StateFlagOfMessageState(unsigned state) {
    switch (state) {
        case 2:  // DELIVERED
        case 6:  // ACCEPTED
            return PDULINK_FLAG_DELIVERED;
        case 1:  // ENROUTE
            return PDULINK_FLAG_ENROUTE;
        default:
            return PDULINK_FLAG_FAILED;
    }
}

unsigned StateFlagOfOutcome(ReceiptOutcome outcome) {
    switch (outcome) {
        case ReceiptOutcome::kDelivered:
            return PDULINK_FLAG_DELIVERED;
        case ReceiptOutcome::kEnroute:
            return PDULINK_FLAG_ENROUTE;
        case ReceiptOutcome::kFailed:
            return PDULINK_FLAG_FAILED;
        case ReceiptOutcome::kUnknown:
            break;
    }
    return 0;
}

ReceiptOutcome OutcomeOfStateFlag(unsigned flags) {
    if ((flags & PDULINK_FLAG_DELIVERED) != 0) {
        return ReceiptOutcome::kDelivered;
    }
    if ((flags & PDULINK_FLAG_ENROUTE) != 0) {
        return ReceiptOutcome::kEnroute;
    }
    return (flags & PDULINK_FLAG_FAILED) != 0 ? ReceiptOutcome::kFailed : ReceiptOutcome::kUnknown;
}

std::vector<std::string> SmppOptionItems(const std::vector<Tlv>& tlvs) {
    std::vector<std::string> items;
    for (const Tlv& tlv : tlvs) {
        if (std::optional<std::string> item = SmppOptionItem(tlv); item) {
            items.push_back(std::move(*item));
        }
    }
    return items;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The receipt part of an inbound message: its state, and its id mapped back to the gateway's.
struct ReceiptResolution {
    bool resolved = false;
    bool unresolved = false;  // looked up and not found
    std::string smscId;       // the SMSC's own id, when replaced
    std::string localUser;
    SmsTime submitted{};
};

ReceiptResolution ResolveReceipt(std::string_view section, InboundMessage& message) {
    ReceiptResolution resolution;
    if (section.empty() || message.receiptId.empty() || !GatewayFlag(SmppKey("TrackSMPPReceipts"), true)) {
        return resolution;
    }
    const std::string route(section);
    SmsMessageIdRecord record{};
    if (SMSCMessageIdGetQuick(route.c_str(), message.receiptId.c_str(), &record) == 0) {
        resolution.unresolved = true;
        return resolution;
    }
    resolution.resolved = true;
    resolution.smscId = message.receiptId;
    resolution.localUser = record.account;
    resolution.submitted = record.submitted;
    message.receiptId = record.gatewayId;
    // A receipt comes from the handset the message went to and goes to whoever sent it, as
    // SMSCs send receipts and as the gateway writes its own: the stored addresses trade places.
    if (record.recipient[0] != '\0') {
        message.source = record.recipient;
    }
    if (record.sender[0] != '\0') {
        message.destination = record.sender;
    }
    return resolution;
}

}  // namespace

InboundMessage ParseInboundMessage(std::string_view section, std::span<const uint8_t> pdu) {
    const Pdu fields = WalkInboundFields(pdu);
    InboundMessage message;
    message.source = Address(fields.source_addr, fields.source_addr_ton);
    message.destination = Address(fields.destination_addr, fields.dest_addr_ton);
    message.protocolId = fields.protocol_id;
    message.flags = RequestFlags(fields.registered_delivery);
    bool receipt = (fields.esm_class & kEsmReceiptBits) != 0;

    const ReceiveCoding coding =
        ApplyReceiveCoding(fields.data_coding, RouteCodingSettings(section));
    std::span<const uint8_t> userData = fields.short_message;
    if (userData.empty()) {
        if (const Tlv* payload = FindTlv(fields.tlvs, tag::kMessagePayload); payload != nullptr) {
            userData = payload->value;
        }
    }
    const Body body =
        ConvertBody(userData, (fields.esm_class & kEsmUdhIndicator) != 0,
                    CollectPortsAndSar(fields.tlvs), coding, RouteBodySettings(section));
    message.dataCoding = body.dataCoding;
    message.udhHex = body.udhHex;
    message.message = body.message;
    message.binary = body.binary;
    const bool receiptText = !message.binary && IsReceiptText(message.message);
    receipt = receipt || body.receiptText || receiptText;

    ReceiptResolution resolution;
    if (receipt) {
        message.flags = (message.flags & ~kRequestFlags) | PDULINK_FLAG_IS_RECEIPT;
        if (const auto id = GetTlvCString(fields.tlvs, tag::kReceiptedMessageId); id) {
            message.receiptId = id->substr(0, kMaxReceiptId);
        }
        if (message.receiptId.empty() && receiptText) {
            message.receiptId = ReceiptTextId(message.message);
        }
        // The SMSC's message_state is authoritative; the text is read only without it.
        if (const std::optional<unsigned> state = MessageState(fields.tlvs)) {
            message.flags |= StateFlagOfMessageState(*state);
        } else if (!message.binary) {
            message.flags |= StateFlagOfOutcome(ReceiptOutcomeOfText(message.message));
        }
        resolution = ResolveReceipt(section, message);
    }

    if (resolution.resolved) {
        const ReceiptOutcome outcome = OutcomeOfStateFlag(message.flags);
        if (!message.binary && HasReceiptIdPrefix(message.message)) {
            message.message = ReplaceReceiptTextId(message.message, message.receiptId);
        } else if (outcome != ReceiptOutcome::kUnknown && GatewayFlag(SmppKey("FixSMPPReceipts"), true)) {
            // Whoever submitted the message expects a receipt it can read: give it the usual
            // text when the SMSC sent none.
            message.message =
                BuildReceiptText(message.receiptId, outcome, resolution.submitted, LocalNow());
            message.udhHex.clear();
            message.binary = false;
            message.dataCoding = 0;
        }
    }

    for (const std::string& item : SmppOptionItems(fields.tlvs)) {
        AppendOptionItem(message.options, item);
    }
    if (!fields.service_type.empty()) {
        AppendOptionItem(message.options, MakeOptionItem("ServiceType=", fields.service_type));
    }
    if (!resolution.localUser.empty()) {
        AppendOptionItem(message.options, MakeOptionItem("RouteToLocalUser=", resolution.localUser));
    }
    if (resolution.resolved) {
        AppendOptionItem(message.options, MakeOptionItem("ReceiptMsgIdOrig=", resolution.smscId));
    }
    if (resolution.unresolved) {
        AppendOptionItem(message.options, "ResolveReceiptID=Yes");
    }
    return message;
}

}  // namespace msgrelay::smpp
