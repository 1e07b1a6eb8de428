// deliver_sm for a client bound to the gateway's SMPP server: a message or a delivery receipt
// the gateway passes on. The settings are the server's, in [SMPP]. Unlike a submission to an
// SMSC there is no data_sm form, and the Roman8 / Telstra tables and NullRemap do not apply:
// the client is an application, not a network with a national charset.
#include <algorithm>

#include "smpp/build_addressing.h"
#include "smpp/build_body.h"
#include "smpp/build_extras.h"
#include "smpp/data_coding.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdulink.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_options.h"
#include "smpp/submit_builder.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smpp {

namespace {

// These are the length caps passed to FindOptionValue for ServiceType and SMSCRouteInfo.
constexpr size_t kMaxOptionText = 249;
constexpr size_t kMaxRouteInfo = 99;

std::string Smpp(std::string_view key) {
    return ReadSetting(kSmppSection, key);
}

// Only the low byte of the parsed hex value is kept. For example, "1F5" gives 0xF5. An unparseable
// setting gives nullopt, so callers keep their own value.
std::optional<uint8_t> SmppHex(std::string_view key) {
    const std::optional<uint32_t> value = ParseHex(Smpp(key));
    if (!value) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value & 0xFF);
}

std::vector<uint8_t> Concat(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> joined(head);
    joined.insert(joined.end(), tail.begin(), tail.end());
    return joined;
}

}  // namespace

// The settings batch is created before the input checks, so every read below, including those
// behind the refusal paths, sees one view of the settings.
BuiltPdu BuildDeliverPdu(std::string_view /*clientName*/, const OutboundMessage& message) {
    SettingsBatch settings;  // one consistent view of SMSGW.INI for the whole build
    if (std::optional<BuiltPdu> refused = RefuseUnbuildableInput(message)) {
        return std::move(*refused);
    }
    BuiltPdu built;
    Pdu& pdu = built.pdu;
    pdu.header.command_id = command::kDeliverSm;

    // The charset decides two things: which octets are sent, and whether data_coding 0 is
    // rewritten further down unless SMSCCharsetDefault is set.
    const SmscCharset charset = ParseSmscCharset(Smpp(SmppKey("SMSCCharset")));
    const bool charsetIsDefault = SmppFlag(SmppKey("SMSCCharsetDefault"));
    uint8_t dc = static_cast<uint8_t>(message.dataCoding);
    // The class remap, which defaults to on, runs before the class lookup. A UnicodeDCS, BinaryDCS
    // or TextDCS setting that parses as hex then replaces the data coding outright.
    if (SmppFlag(SmppKey("RemapMessageClassDCS"), true)) {
        dc = RemapMessageClassDataCoding(dc);
    }
    const DcsClass dcsClass = ClassOfDataCoding(dc);
    const std::string_view classKey = dcsClass == DcsClass::kUcs2 ? SmppKey("UnicodeDCS").name
                           : dcsClass == DcsClass::kBinary ? SmppKey("BinaryDCS").name
                                                           : SmppKey("TextDCS").name;
    dc = SmppHex(classKey).value_or(dc);
    uint8_t pid = static_cast<uint8_t>(message.protocolId);
    // A non-zero protocol id from the message always wins. DefaultPID applies only to 0, and it
    // stays 0 when the setting is not hex.
    if (pid == 0) {
        pid = SmppHex(SmppKey("DefaultPID")).value_or(0);
    }
    const std::string serviceType =
        FindOptionValue(message.options, "ServiceType=", kMaxOptionText).value_or("");

    const std::optional<OutboundOctets> octets = DecodeOutboundOctets(message);
    if (!octets) {
        return Refused(status::kSysErr, "Message data is not valid hex");
    }
    const bool binary = octets->binary;
    const std::vector<uint8_t>& udhBytes = octets->udh;
    const UdhAnalysis& udh = octets->analysis;
    const std::vector<uint8_t>& messageBytes = octets->message;
    const bool sevenBit = IsSevenBit(dc);
    // Only iso-8859-1 changes the octets sent to a client; everything else goes as septets.
    const SmscTextRules rules{
        charset == SmscCharset::kIso88591 ? SmscCharset::kIso88591 : SmscCharset::kGsm, dc,
        std::nullopt};

    // The port and segment TLVs need a valid UDH analysis. Segments count only when both the total
    // and the sequence number are non-zero.
    const bool ports = udh.valid && (udh.sourcePort != 0 || udh.destinationPort != 0);
    const bool segments = udh.valid && udh.total != 0 && udh.sequence != 0;
    const bool tlvForm = SmppFlag(SmppKey("UseTLV")) && (ports || segments);

    // The short-code length is read from the gateway section rather than [SMPP], with a default of
    // 5 digits.
    const long shortCode =
        ParseDecimal(ReadSetting(kGatewaySection, SmppKey("MaxSMPPShortCodeLen"))).value_or(5);
    const TonNpi autoSource = AutomaticSourceTonNpi(message.source, shortCode);
    const TonNpi autoDestination = AutomaticDestinationTonNpi(message.destination);
    // A ServiceType of exactly "WAP" is sent as an empty service_type. Any other value is copied
    // through.
    pdu.service_type = serviceType == "WAP" ? std::string() : serviceType;
    pdu.source_addr_ton = ConfiguredOr(Smpp(SmppKey("SourceTON")), autoSource.ton);
    pdu.source_addr_npi = ConfiguredOr(Smpp(SmppKey("SourceNPI")), autoSource.npi);
    pdu.source_addr = std::string(WithoutPlus(message.source));
    pdu.dest_addr_ton = ConfiguredOr(Smpp(SmppKey("DestTON")), autoDestination.ton);
    pdu.dest_addr_npi = ConfiguredOr(Smpp(SmppKey("DestNPI")), autoDestination.npi);
    pdu.destination_addr = std::string(WithoutPlus(message.destination));
    if ((message.flags & PDULINK_FLAG_REPLY_PATH) != 0) {
        // 0x80 marks a reply path and 0x04 marks a delivery receipt. Both are ORed in, so they can
        // be combined.
        pdu.esm_class |= 0x80;
    }
    if ((message.flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
        pdu.esm_class |= 0x04;
    }
    pdu.protocol_id = pid;
    pdu.validity_period = Smpp(SmppKey("ValidityPeriod"));

    ReceiptRequestSettings receipts;
    receipts.disabled = SmppFlag(SmppKey("DisableDeliveryReceipt"));
    receipts.always = DeliveryReceiptFlagSet(Smpp(SmppKey("DeliveryReceiptFlag")));
    receipts.defaultDelivery = SmppFlag(SmppKey("DefaultDelReceipt"));
    receipts.defaultNonDelivery = SmppFlag(SmppKey("DefaultNonDelReceipt"));
    receipts.intermediate = SmppFlag(SmppKey("IntermediateNotification"));
    pdu.registered_delivery = RegisteredDeliveryFor(message.flags, receipts);
    // The sender sees receiptRequested for any non-zero registered_delivery, including 2 (failure
    // only).
    built.receiptRequested = pdu.registered_delivery != 0;
    pdu.data_coding = dc;
    // Only the header value changes: `dc`, and with it sevenBit and the body choice below, stays
    // 0. IA5 is announced as 1 and iso-8859-1 as 3.
    if (dc == 0 && !charsetIsDefault) {
        if (charset == SmscCharset::kIa5) {
            pdu.data_coding = 1;
        }
        if (charset == SmscCharset::kIso88591) {
            pdu.data_coding = 3;
        }
    }

    // The user data unpacked, when a 7-bit binary message goes one septet per octet.
    const auto unpackedData = [&] {
        // User data that is not valid hex unpacks to an empty string, so the body then holds only
        // what SeptetsForSmsc makes of nothing, plus any UDH in front.
        return SeptetsForSmsc(UnpackUserData(message.message, udhBytes.size()).value_or(""), rules);
    };
    // A body over the 254 octets of sm_length goes as message_payload.
    if (tlvForm) {
        // In TLV form, the ports and segments move into TLVs. The UDH indicator is set only when
        // some UDH remains to go in front of the payload.
        if (!udh.reducedUdh.empty()) {
            pdu.esm_class |= 0x40;
        }
        if (ports) {
            pdu.tlvs.push_back(MakeTlv16(tag::kSourcePort, udh.sourcePort));
            pdu.tlvs.push_back(MakeTlv16(tag::kDestinationPort, udh.destinationPort));
        }
        if (segments) {
            pdu.tlvs.push_back(MakeTlv16(tag::kSarMsgRefNum, udh.reference));
            pdu.tlvs.push_back(MakeTlv8(tag::kSarTotalSegments, udh.total));
            pdu.tlvs.push_back(MakeTlv8(tag::kSarSegmentSeqnum, udh.sequence));
        }
        // The TLV form always uses message_payload, whatever the body's size, and never
        // short_message.
        pdu.tlvs.push_back(
            MakeTlvOctets(tag::kMessagePayload,
                          Concat(udh.reducedUdh, sevenBit ? unpackedData() : messageBytes)));
    } else if (binary) {
        if (!udhBytes.empty()) {
            pdu.esm_class |= 0x40;
        }
        // 7-bit binary data is sent one septet per octet unless LongSMSPacked is set. Data that is
        // not 7-bit always goes as it arrived.
        const bool packed = !sevenBit || SmppFlag(SmppKey("LongSMSPacked"));
        PlaceBody(pdu, Concat(udhBytes, packed ? messageBytes : unpackedData()), kMaxShortMessage);
    } else if (ClassOfDataCoding(dc) == DcsClass::kUcs2) {
        PlaceBody(pdu, Ucs2Octets(message.message), kMaxShortMessage);
    } else if (sevenBit && SmppFlag(SmppKey("GSMPack"))) {
        PlaceBody(pdu, PackSeptets(textcodec::Utf8ToGsm(message.message)), kMaxShortMessage);
    } else {
        // Without GSMPack, 7-bit and other text go through the charset rules with no length cut.
        // PlaceBody then moves anything over kMaxShortMessage into message_payload.
        PlaceBody(pdu, TextForSmsc(message.message, 0, rules), kMaxShortMessage);
    }

    if ((message.flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
        if (const std::optional<uint8_t> state =
                DeliverReceiptState(message.flags, message.message)) {
            pdu.tlvs.push_back(MakeTlv8(tag::kMessageState, *state));
        }
        // IgnoreReceiptedMessageID is read from the gateway section, unlike the [SMPP] settings
        // around it.
        if (!message.receiptedMessageId.empty() && !GatewayFlag(SmppKey("IgnoreReceiptedMessageID"))) {
            pdu.tlvs.push_back(
                MakeTlvCString(tag::kReceiptedMessageId, message.receiptedMessageId));
        }
    }
    // The hex tag is truncated to 16 bits. A missing or zero tag adds no route TLV, even when the
    // option is present.
    if (const uint16_t routeTag = static_cast<uint16_t>(ParseHex(Smpp(SmppKey("SMSCRouteTLV"))).value_or(0));
        routeTag != 0) {
        if (const auto info = FindOptionValue(message.options, "SMSCRouteInfo=", kMaxRouteInfo)) {
            pdu.tlvs.push_back(MakeTlvCString(routeTag, *info));
        }
    }
    // The server build passes no default options, so only the message's own SMPPOption_ items
    // become TLVs.
    AppendOptionTlvs(pdu.tlvs, message.options, "", built.notes);

    // The PDU is encoded once here to learn whether it fits. The status is returned alongside the
    // PDU, which is filled either way.
    built.status = CheckEncodable(pdu);
    return built;
}

}  // namespace msgrelay::smpp
