// submit_sm / data_sm for a message sent on an SMSC route.
//
// The build runs in the order the route's settings apply: data_coding (remap, class override),
// protocol_id, the options text, addresses, the user data header, the choice between data_sm,
// submit_sm with port and segment TLVs, and plain submit_sm, then the body in the SMSC's
// charset, and last the optional parameters. Nothing is sent here; a message that cannot make a
// valid PDU comes back with the status the route reports for it.
#include "smpp/submit_builder.h"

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
#include "smpp/user_message_reference.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smpp {

namespace {

constexpr size_t kMaxOptionText = 249;
constexpr size_t kBinaryShortLimit = 140;  // octets of one SMS
constexpr size_t kTextShortLimit = 160;    // characters of one SMS, one per octet
constexpr std::string_view kWapServiceType = "WAP";

enum class Form { kDataSm, kTlvSubmit, kPlainSubmit };

// Only the low byte is kept, so "1F5" gives 0xF5. An absent or non-hex setting gives nullopt, and
// callers then keep their own value.
std::optional<uint8_t> HexSetting(std::string_view section, std::string_view key) {
    const std::optional<uint32_t> value = ParseHex(RouteSetting(section, key));
    if (!value) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*value & 0xFF);
}

// The 7-bit class, and any value outside the switch, falls through to the TextDCS key.
std::string_view ClassDcsKey(DcsClass dcsClass) {
    switch (dcsClass) {
        case DcsClass::kUcs2:
            return SmppKey("UnicodeDCS").name;
        case DcsClass::kBinary:
            return SmppKey("BinaryDCS").name;
        case DcsClass::kSevenBit:
            break;
    }
    return SmppKey("TextDCS").name;
}

// The value written as data_coding: an SMSC whose default alphabet is not GSM learns the
// charset of text sent with data_coding 0, unless SMSCCharsetDefault says it assumes it.
uint8_t WrittenDataCoding(uint8_t dc, SmscCharset charset, bool charsetIsDefault) {
    // Only data_coding 0 is rewritten: IA5 gives 1 and ISO-8859-1 gives 3. Every other charset
    // keeps 0.
    if (dc != 0 || charsetIsDefault) {
        return dc;
    }
    if (charset == SmscCharset::kIa5) {
        return 1;
    }
    if (charset == SmscCharset::kIso88591) {
        return 3;
    }
    return 0;
}

std::vector<uint8_t> Concat(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> joined;
    joined.reserve(head.size() + tail.size());
    joined.insert(joined.end(), head.begin(), head.end());
    joined.insert(joined.end(), tail.begin(), tail.end());
    return joined;
}

std::vector<uint8_t> BytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The two port TLVs are always added as a pair, even when one of the ports is 0. Callers reach
// this function only when udh.valid holds, because the data_sm and TLV forms require ports or
// segments, and both of those require a valid header.
void AppendPortAndSegmentTlvs(std::vector<Tlv>& tlvs, const UdhAnalysis& udh) {
    if (udh.sourcePort != 0 || udh.destinationPort != 0) {
        tlvs.push_back(MakeTlv16(tag::kSourcePort, udh.sourcePort));
        tlvs.push_back(MakeTlv16(tag::kDestinationPort, udh.destinationPort));
    }
    if (udh.total != 0 && udh.sequence != 0) {
        tlvs.push_back(MakeTlv16(tag::kSarMsgRefNum, udh.reference));
        tlvs.push_back(MakeTlv8(tag::kSarTotalSegments, udh.total));
        tlvs.push_back(MakeTlv8(tag::kSarSegmentSeqnum, udh.sequence));
    }
}

}  // namespace

BuiltPdu BuildSubmitPdu(std::string_view section, const OutboundMessage& message,
                        SubmitVariant variant) {
    SettingsBatch settings;  // one consistent view of SMSGW.INI for the whole build
    // An unbuildable message is returned before any route setting is consulted.
    if (std::optional<BuiltPdu> refused = RefuseUnbuildableInput(message)) {
        return std::move(*refused);
    }
    BuiltPdu built;
    Pdu& pdu = built.pdu;

    // data_coding and protocol_id.
    uint8_t dc = static_cast<uint8_t>(message.dataCoding);
    // The windowed variant always remaps. Other variants remap unless RemapMessageClassDCS is set
    // off, because the setting defaults to true.
    if (variant == SubmitVariant::kWindowed || RouteFlag(section, SmppKey("RemapMessageClassDCS"), true)) {
        dc = RemapMessageClassDataCoding(dc);
    }
    // With no route section, the per-class override is skipped. The override key is chosen from
    // the class of the already remapped value, and an absent or non-hex setting keeps dc.
    if (!section.empty()) {
        dc = HexSetting(section, ClassDcsKey(ClassOfDataCoding(dc))).value_or(dc);
    }
    uint8_t pid = static_cast<uint8_t>(message.protocolId);
    // protocol_id 0 in the message means the route's DefaultPID applies. If that setting is
    // absent, 0 stays.
    if (pid == 0) {
        pid = HexSetting(section, SmppKey("DefaultPID")).value_or(0);
    }

    // The options text.
    const std::string serviceTypeOption =
        FindOptionValue(message.options, "ServiceType=", kMaxOptionText).value_or("");
    built.localUser = FindOptionValue(message.options, "LocalUser=", kMaxOptionText).value_or("");
    std::optional<std::string> validity;
    if (const auto option = FindOptionValue(message.options, "Validity=", kMaxOptionText)) {
        validity = ValidityFromOption(*option);
    }
    if (!validity) {
        validity = RouteThenSmppSetting(section, SmppKey("ValidityPeriod"));
    }

    // The route's text settings.
    const long truncate =
        std::max(0L, ParseDecimal(RouteSetting(section, SmppKey("TruncateText"))).value_or(0));
    const SmscCharset charset = ParseSmscCharset(RouteSetting(section, SmppKey("SMSCCharset")));
    const bool charsetIsDefault = RouteFlag(section, SmppKey("SMSCCharsetDefault"));
    const SmscTextRules rules{charset, dc, ParseNullRemap(RouteSetting(section, SmppKey("NullRemap")))};

    // The user data header and the message bytes.
    const std::optional<OutboundOctets> octets = DecodeOutboundOctets(message);
    if (!octets) {
        // Nothing has been put into the PDU yet at this point, so the refusal carries only its
        // status and text.
        return Refused(status::kSysErr, "Message data is not valid hex");
    }
    const bool binary = octets->binary;
    const std::vector<uint8_t>& udhBytes = octets->udh;
    const UdhAnalysis& udh = octets->analysis;
    const std::vector<uint8_t>& messageBytes = octets->message;
    const bool sevenBit = IsSevenBit(dc);
    std::string septets;  // the user data unpacked, for 7-bit binary messages
    if (binary && sevenBit) {
        // An unpacking failure leaves the septets empty rather than refusing the message.
        septets = UnpackUserData(message.message, udhBytes.size()).value_or("");
    }

    // The PDU's form.
    const bool ports = udh.valid && (udh.sourcePort != 0 || udh.destinationPort != 0);
    const bool segments = udh.valid && udh.total != 0 && udh.sequence != 0;
    Form form = Form::kPlainSubmit;
    // data_sm needs a header with ports and no other elements, plus either WDPAdaptation or the
    // "WAP" ServiceType option. Otherwise, UseTLV with ports or segments gives the TLV form.
    // Everything else, an invalid header included, is a plain submit_sm.
    if ((RouteFlag(section, SmppKey("WDPAdaptation")) || serviceTypeOption == kWapServiceType) && ports &&
        !udh.hasOtherElements) {
        form = Form::kDataSm;
    } else if (RouteFlag(section, SmppKey("UseTLV")) && (ports || segments)) {
        form = Form::kTlvSubmit;
    }

    // Addresses.
    const long shortCode =
        ParseDecimal(ReadSetting(kGatewaySection, SmppKey("MaxSMPPShortCodeLen"))).value_or(5);
    const TonNpi autoSource = AutomaticSourceTonNpi(message.source, shortCode);
    const TonNpi autoDestination = AutomaticDestinationTonNpi(message.destination);
    // A configured TON or NPI, read from the route first and then the SMPP section, wins over the
    // automatic one for each field separately.
    const TonNpi source{ConfiguredOr(RouteThenSmppSetting(section, SmppKey("SourceTON")), autoSource.ton),
                        ConfiguredOr(RouteThenSmppSetting(section, SmppKey("SourceNPI")), autoSource.npi)};
    pdu.source_addr_ton = source.ton;
    pdu.source_addr_npi = source.npi;
    pdu.source_addr = std::string(WithoutPlus(message.source));
    pdu.dest_addr_ton = ConfiguredOr(RouteThenSmppSetting(section, SmppKey("DestTON")), autoDestination.ton);
    pdu.dest_addr_npi = ConfiguredOr(RouteThenSmppSetting(section, SmppKey("DestNPI")), autoDestination.npi);
    pdu.destination_addr = std::string(WithoutPlus(message.destination));

    // registered_delivery and tracking.
    ReceiptRequestSettings receipts;
    receipts.disabled = SmppFlag(SmppKey("DisableDeliveryReceipt"));
    receipts.always = DeliveryReceiptFlagSet(ReadSetting(kSmppSection, SmppKey("DeliveryReceiptFlag")));
    receipts.defaultDelivery = RouteFlag(section, SmppKey("DefaultDelReceipt"));
    receipts.defaultNonDelivery = RouteFlag(section, SmppKey("DefaultNonDelReceipt"));
    receipts.intermediate = RouteFlag(section, SmppKey("IntermediateNotification"));
    pdu.registered_delivery = RegisteredDeliveryFor(message.flags, receipts);
    built.receiptRequested = pdu.registered_delivery != 0;
    // Both tracking flags default to true, so with neither set, every message is tracked whether
    // or not a receipt was requested.
    built.trackingWanted = GatewayFlag(SmppKey("TrackSMPPReceiptsAlways"), true) ||
                           (GatewayFlag(SmppKey("TrackSMPPReceipts"), true) && built.receiptRequested);
    // This value is set before the form is chosen, so it holds for both data_sm and submit_sm.
    // data_sm then rewrites two of its values below.
    pdu.data_coding = WrittenDataCoding(dc, charset, charsetIsDefault);

    if (form == Form::kDataSm) {
        pdu.header.command_id = command::kDataSm;
        pdu.service_type = std::string(kWapServiceType);
        if (pdu.data_coding == 0xF5 || pdu.data_coding == 0xF7) {
            pdu.data_coding = 0x04;
        }
        AppendPortAndSegmentTlvs(pdu.tlvs, udh);
        // The header bytes themselves are not put in the payload; their port and segment values go
        // as TLVs. 7-bit text goes as unpacked septets, one per octet.
        pdu.tlvs.push_back(MakeTlvOctets(
            tag::kMessagePayload,
            sevenBit ? BytesOf(CutSeptets(septets, static_cast<size_t>(truncate))) : messageBytes));
    } else {
        pdu.header.command_id = command::kSubmitSm;
        const std::string emsServiceType = RouteSetting(section, SmppKey("EMSServiceType"));
        // EMSServiceType applies only to a header with elements other than ports and segments.
        // Otherwise, the ServiceType option comes before the route's ServiceType.
        if (udh.hasOtherElements && !emsServiceType.empty()) {
            pdu.service_type = emsServiceType;
        } else if (!serviceTypeOption.empty()) {
            pdu.service_type = serviceTypeOption;
        } else {
            pdu.service_type = RouteSetting(section, SmppKey("ServiceType"));
        }
        if ((message.flags & PDULINK_FLAG_REPLY_PATH) != 0) {
            pdu.esm_class |= 0x80;
        }
        if ((message.flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
            pdu.esm_class |= 0x08;
        }
        pdu.protocol_id = pid;
        // An absent priority gives 0, and any number is clamped into one octet.
        pdu.priority_flag = static_cast<uint8_t>(
            std::clamp(ParseDecimal(RouteSetting(section, SmppKey("PriorityFlag"))).value_or(0), 0L, 255L));
        pdu.validity_period = *validity;

        if (form == Form::kTlvSubmit) {
            // The reduced header stays at the front of message_payload, so the UDHI bit is set
            // only when it has bytes.
            if (!udh.reducedUdh.empty()) {
                pdu.esm_class |= 0x40;
            }
            AppendPortAndSegmentTlvs(pdu.tlvs, udh);
            pdu.tlvs.push_back(MakeTlvOctets(
                tag::kMessagePayload,
                Concat(udh.reducedUdh, sevenBit ? SeptetsForSmsc(septets, rules) : messageBytes)));
        } else if (binary) {
            if (!udhBytes.empty()) {
                pdu.esm_class |= 0x40;
            }
            // Septets stay unpacked when LongSMSAlt is on, unless the data_coding is non-zero and
            // GSMPackLongSMSWithMessageClass asks for packing. For example, data_coding 0 with
            // LongSMSAlt always goes unpacked.
            const bool unpacked =
                sevenBit && RouteFlag(section, SmppKey("LongSMSAlt")) &&
                !(dc != 0 && RouteFlag(section, SmppKey("GSMPackLongSMSWithMessageClass")));
            if (unpacked) {
                const std::string cut = CutSeptets(septets, static_cast<size_t>(truncate));
                // Unpacked septets take one octet each, hence the 160 limit instead of 140.
                PlaceBody(pdu, Concat(udhBytes, SeptetsForSmsc(cut, rules)), kTextShortLimit);
            } else {
                std::vector<uint8_t> data = messageBytes;
                // The fix is applied to a copy, so octets->message stays as decoded, and the
                // change is reported through the notes.
                if (sevenBit && MendAmbiguousLength(data, udhBytes.size())) {
                    built.notes.emplace_back(kAmbiguousLengthNote);
                }
                PlaceBody(pdu, Concat(udhBytes, data), kBinaryShortLimit);
            }
        } else if (ClassOfDataCoding(dc) == DcsClass::kUcs2) {
            // Text with a UCS-2 data_coding goes as UCS-2: septets would arrive as garbage.
            std::vector<uint8_t> octets = Ucs2Octets(message.message);
            if (truncate > 0 && octets.size() > static_cast<size_t>(truncate)) {
                // The cut is rounded down to whole UCS-2 pairs: a truncate of 141 keeps 140
                // octets, and a truncate of 5 keeps 4.
                octets.resize(static_cast<size_t>(truncate) & ~size_t{1});
            }
            PlaceBody(pdu, std::move(octets), kBinaryShortLimit);
        } else if (sevenBit && RouteFlag(section, SmppKey("GSMPack"))) {
            const std::string text =
                CutSeptets(textcodec::Utf8ToGsm(message.message), static_cast<size_t>(truncate));
            // Packed septets fill octets, so the packed body is held to the 140-octet limit.
            PlaceBody(pdu, PackSeptets(text), kBinaryShortLimit);
        } else {
            PlaceBody(pdu, TextForSmsc(message.message, static_cast<size_t>(truncate), rules),
                      kTextShortLimit);
        }

        // A receipt forwarded to the SMSC carries its state and the id it refers to.
        if (form == Form::kPlainSubmit && (message.flags & PDULINK_FLAG_IS_RECEIPT) != 0 &&
            !RouteFlag(section, SmppKey("IgnoreReceiptTLV"))) {
            if (const std::optional<uint8_t> state = ForwardedReceiptState(message.flags)) {
                pdu.tlvs.push_back(MakeTlv8(tag::kMessageState, *state));
            }
            if (!message.receiptedMessageId.empty() && !GatewayFlag(SmppKey("IgnoreReceiptedMessageID"))) {
                pdu.tlvs.push_back(
                    MakeTlvCString(tag::kReceiptedMessageId, message.receiptedMessageId));
            }
        }
    }

    // Option TLVs are added for every form, after all the fixed TLVs. Notes from them are
    // collected without stopping the build.
    AppendOptionTlvs(pdu.tlvs, message.options, RouteSetting(section, SmppKey("DefaultSMPPOptions")),
                     built.notes);
    if (RouteFlag(section, SmppKey("GenerateUserMessageReference"))) {
        // A missing counter does not stop the build; the PDU goes without the reference and a note
        // explains why.
        if (const std::optional<uint16_t> reference = NextUserMessageReference(section)) {
            pdu.tlvs.push_back(MakeTlv16(tag::kUserMessageReference, *reference));
        } else {
            built.notes.emplace_back("No user message reference: counter file not available");
        }
    }
    if (RouteFlag(section, SmppKey("InsertSenderAsCallbackNum"))) {
        // The callback number uses the source address as written into the PDU, together with the
        // TON and NPI chosen above.
        if (std::optional<Tlv> callback = CallbackNumTlv(pdu.source_addr, source)) {
            pdu.tlvs.push_back(std::move(*callback));
        } else {
            built.notes.emplace_back("No callback_num: source address empty or too long");
        }
    }

    // The built PDU and its fields are returned as filled even when this status reports that the
    // PDU cannot be encoded.
    built.status = CheckEncodable(pdu);
    return built;
}

}  // namespace msgrelay::smpp
