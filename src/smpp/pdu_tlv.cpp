/*
 * Keeps a table of the optional parameters the gateway knows, with their allowed value lengths,
 * and builds and reads Tlv values held as raw octet vectors, integers big-endian. CheckTlvLength
 * looks a tag up in that table and lets unknown tags through up to the 16-bit length limit. The
 * readers search a PDU's list front to back and reject a value of the wrong size instead of
 * reading part of it.
 */
#include "smpp/pdu_tlv.h"

#include <array>

namespace msgrelay::smpp {
namespace {

// Defined lengths of the SMPP v3.4 optional parameters the gateway reads or writes.
constexpr std::array kTlvs = {
    TlvDef{tag::kReceiptedMessageId, "receipted_message_id", TlvKind::kCString, 1, 65},
    TlvDef{tag::kUserMessageReference, "user_message_reference", TlvKind::kInt16, 2, 2},
    TlvDef{tag::kSourcePort, "source_port", TlvKind::kInt16, 2, 2},
    TlvDef{tag::kDestinationPort, "destination_port", TlvKind::kInt16, 2, 2},
    TlvDef{tag::kSarMsgRefNum, "sar_msg_ref_num", TlvKind::kInt16, 2, 2},
    TlvDef{tag::kSarTotalSegments, "sar_total_segments", TlvKind::kInt8, 1, 1},
    TlvDef{tag::kSarSegmentSeqnum, "sar_segment_seqnum", TlvKind::kInt8, 1, 1},
    TlvDef{tag::kScInterfaceVersion, "sc_interface_version", TlvKind::kInt8, 1, 1},
    TlvDef{tag::kMessagePayload, "message_payload", TlvKind::kOctets, 0, 0xFFFF},
    TlvDef{tag::kMessageState, "message_state", TlvKind::kInt8, 1, 1},
};

}  // namespace

const TlvDef* FindTlvDef(uint16_t tlvTag) {
    for (const TlvDef& def : kTlvs) {
        if (def.tag == tlvTag) {
            return &def;
        }
    }
    return nullptr;
}

uint32_t CheckTlvLength(const Tlv& tlv) {
    const size_t length = tlv.value.size();
    // The wire length field is 16 bits, so this bound also covers tags the table does not know.
    if (length > 0xFFFF) {
        return status::kInvParLen;
    }
    const TlvDef* def = FindTlvDef(tlv.tag);
    // Example: a 3-octet source_port fails because its minimum and maximum are both 2, and an
    // empty receipted_message_id fails its minimum of 1.
    if (def != nullptr && (length < def->minLength || length > def->maxLength)) {
        return status::kInvParLen;
    }
    return status::kOk;
}

Tlv MakeTlv8(uint16_t tlvTag, uint8_t value) {
    return Tlv{tlvTag, {value}};
}

Tlv MakeTlv16(uint16_t tlvTag, uint16_t value) {
    // High byte first: 0x1234 becomes {0x12, 0x34}, the order GetTlv16 reads back.
    return Tlv{tlvTag, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}};
}

Tlv MakeTlvCString(uint16_t tlvTag, std::string_view value) {
    Tlv tlv{tlvTag, std::vector<uint8_t>(value.begin(), value.end())};
    // The NUL counts in the value length, as the C-string maximum in the table does: 64 characters
    // give 65 octets.
    tlv.value.push_back(0);
    return tlv;
}

Tlv MakeTlvOctets(uint16_t tlvTag, std::span<const uint8_t> value) {
    return Tlv{tlvTag, std::vector<uint8_t>(value.begin(), value.end())};
}

// With duplicate tags, only the first in wire order is found.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t tlvTag) {
    for (const Tlv& tlv : tlvs) {
        if (tlv.tag == tlvTag) {
            return &tlv;
        }
    }
    return nullptr;
}

std::optional<uint8_t> GetTlv8(const std::vector<Tlv>& tlvs, uint16_t tlvTag) {
    const Tlv* tlv = FindTlv(tlvs, tlvTag);
    // Any other size, including an empty value, gives nullopt.
    if (tlv == nullptr || tlv->value.size() != 1) {
        return std::nullopt;
    }
    return tlv->value[0];
}

std::optional<uint16_t> GetTlv16(const std::vector<Tlv>& tlvs, uint16_t tlvTag) {
    const Tlv* tlv = FindTlv(tlvs, tlvTag);
    if (tlv == nullptr || tlv->value.size() != 2) {
        return std::nullopt;
    }
    return static_cast<uint16_t>((tlv->value[0] << 8) | tlv->value[1]);
}

std::optional<std::string> GetTlvCString(const std::vector<Tlv>& tlvs, uint16_t tlvTag) {
    const Tlv* tlv = FindTlv(tlvs, tlvTag);
    if (tlv == nullptr) {
        return std::nullopt;
    }
    std::string text;
    for (uint8_t byte : tlv->value) {
        // Text stops at the first NUL; an empty value yields an empty string, not nullopt.
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

}  // namespace msgrelay::smpp
