// A client's submission to the gateway's SMPP server. The body follows the same rules as an
// inbound message on an SMSC link, with the receive charset keys of the client's own section
// ("SMPP - " + client name, then [SMPP]); receipt text is not interpreted here, since a client
// submits messages rather than reports on them.
#include "smpp/server_submission.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "smpp/callbacks.h"
#include "smpp/data_coding.h"
#include "smpp/inbound_body.h"
#include "smpp/inbound_fields.h"
#include "smpp/link_io.h"
#include "smpp/pdu_tlv.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_options.h"

namespace msgrelay::smpp {
namespace {

constexpr uint8_t kEsmUdhIndicator = 0x40;
constexpr uint8_t kEsmReceiptBits = 0x0C;
constexpr size_t kMaxReceiptId = 149;
constexpr size_t kMaxRouteInfo = 249;
// A body that cannot go on as it was written (see Body::lossy). SMPP 3.4 has no status for a
// body its data_coding cannot carry (ESME_RINVDCS, 0x104, came with 5.0 and older clients do
// not know it): the generic refusal of a submission is the one every client understands.
constexpr uint32_t kSubmitFail = 0x45;  // ESME_RSUBMITFAIL

// A client's TON 1 number gets the gateway's "+" unless it is written in national form ("0...")
// or already carries one.
std::string Address(const std::string& address, uint8_t ton) {
    if (ton == 1 && !address.empty() && address.front() != '0' && address.front() != '+') {
        return "+" + address;
    }
    return address;
}

std::optional<int> TwoDigits(std::string_view text, size_t at) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return std::nullopt;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::string ValidityOptionValue(std::string_view validity) {
    // A relative time "YYMMDDhhmmss000R" becomes the largest of its day, hour and minute fields.
    if (validity.size() == 16 && validity.back() == 'R') {
        const auto days = TwoDigits(validity, 4);
        const auto hours = TwoDigits(validity, 6);
        const auto minutes = TwoDigits(validity, 8);
        if (days && hours && minutes) {
            char text[8];
            if (*days != 0) {
                std::snprintf(text, sizeof text, "%dD", *days);
                return text;
            }
            if (*hours != 0) {
                std::snprintf(text, sizeof text, "%dH", *hours);
                return text;
            }
            if (*minutes != 0) {
                std::snprintf(text, sizeof text, "%dM", *minutes);
                return text;
            }
        }
    }
    return std::string(validity);
}

std::string ClientSubmissionOptions(const Pdu& fields) {
    std::string options;
    if (!fields.service_type.empty()) {
        AppendOptionItem(options, MakeOptionItem("ServiceType=", fields.service_type));
    }
    if (const std::string validity = ValidityOptionValue(fields.validity_period);
        !validity.empty()) {
        AppendOptionItem(options, MakeOptionItem("Validity=", validity));
    }
    const uint32_t routeTag = ParseHex(ReadSetting(kSmppSection, SmppKey("SMSCRouteTLV"))).value_or(0);
    for (const Tlv& tlv : fields.tlvs) {
        if (routeTag != 0 && tlv.tag == routeTag) {
            const std::string value = GetTlvCString({tlv}, tlv.tag).value_or(std::string());
            AppendOptionItem(options, MakeOptionItem("SMSCRouteInfo=", value.substr(0, kMaxRouteInfo)));
            continue;
        }
        if (const std::optional<std::string> item = SmppOptionItem(tlv); item) {
            AppendOptionItem(options, *item);
        }
    }
    return options;
}

ServerSubmissionResult HandleClientSubmission(const Link& link, std::string_view clientName,
                                              std::span<const uint8_t> pdu) {
    const SmppServerReceiveCallback callback = ServerReceiveCallback();
    if (callback == nullptr) {
        return {status::kSysErr, {}};
    }
    const Pdu fields = WalkInboundFields(pdu);
    const std::string clientSection = "SMPP - " + std::string(clientName);
    const std::string source = Address(fields.source_addr, fields.source_addr_ton);
    const std::string destination = Address(fields.destination_addr, fields.dest_addr_ton);

    unsigned flags = 0;
    if ((fields.esm_class & kEsmReceiptBits) != 0) {
        flags |= PDULINK_FLAG_IS_RECEIPT;
    }
    if ((fields.registered_delivery & 0x03) == 1) {
        flags |= PDULINK_FLAG_RECEIPT;
    } else if ((fields.registered_delivery & 0x03) == 2) {
        flags |= PDULINK_FLAG_FAILURE_RECEIPT;
    }

    const std::string options = ClientSubmissionOptions(fields);
    std::string receiptedId;
    if ((flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
        if (const auto state = GetTlv8(fields.tlvs, tag::kMessageState); state) {
            flags |= (*state == 2 || *state == 6) ? PDULINK_FLAG_DELIVERED
                     : *state == 1                ? PDULINK_FLAG_ENROUTE
                                                  : PDULINK_FLAG_FAILED;
        }
        receiptedId = GetTlvCString(fields.tlvs, tag::kReceiptedMessageId)
                          .value_or(std::string())
                          .substr(0, kMaxReceiptId);
    }

    ReceiveCodingSettings codingSettings;
    codingSettings.textOverride =
        IsYesSetting(RouteThenSmppSetting(clientSection, SmppKey("SMSCCharsetReceiveTextOverride")));
    codingSettings.charset = ParseSmscCharset(RouteThenSmppSetting(clientSection, SmppKey("SMSCCharset")));
    if (codingSettings.charset == SmscCharset::kTelstra ||
        codingSettings.charset == SmscCharset::kRoman8) {
        codingSettings.charset = SmscCharset::kGsm;  // SMSC-side tables, not a client's
    }
    BodySettings bodySettings;
    bodySettings.gsmPack = SmppFlag(SmppKey("GSMPack"));
    bodySettings.gsmPackReceive = SmppFlag(SmppKey("GSMPackReceive"));

    std::span<const uint8_t> userData = fields.short_message;
    if (userData.empty()) {
        if (const Tlv* payload = FindTlv(fields.tlvs, tag::kMessagePayload); payload != nullptr) {
            userData = payload->value;
        }
    }
    const Body body = ConvertBody(
        userData, (fields.esm_class & kEsmUdhIndicator) != 0, CollectPortsAndSar(fields.tlvs),
        ApplyReceiveCoding(fields.data_coding, codingSettings), bodySettings);
    if (body.lossy) {
        LinkLogF(link, "SMPPServerReceiveMessage",
                 "Submission refused: the short_message does not fit its data_coding %02X",
                 fields.data_coding);
        return {kSubmitFail, {}};
    }

    if (flags == 0) {
        if (SmppFlag(SmppKey("DefaultDelReceipt"))) {
            flags = PDULINK_FLAG_RECEIPT;
        } else if (SmppFlag(SmppKey("DefaultNonDelReceipt"))) {
            flags = PDULINK_FLAG_FAILURE_RECEIPT;
        }
    } else if (SmppFlag(SmppKey("DefaultDisableReceipt"))) {
        flags &= ~(PDULINK_FLAG_RECEIPT | PDULINK_FLAG_FAILURE_RECEIPT);
    }

    char messageId[PDULINK_MESSAGE_ID_SIZE] = {};
    const std::string client(clientName);
    const int result = callback(
        PeerAddress(link.socket).c_str(), client.c_str(), source.c_str(), destination.c_str(),
        fields.protocol_id, body.dataCoding, body.udhHex.c_str(), body.message.c_str(), flags,
        body.binary ? 1 : 0, receiptedId.c_str(), messageId, options.c_str());
    messageId[sizeof messageId - 1] = '\0';
    ServerSubmissionResult submission;
    submission.status = static_cast<uint32_t>(result);
    if (result == 0) {
        submission.messageId = messageId;
    }
    return submission;
}

}  // namespace msgrelay::smpp
