// Optional parameters (TLVs): the tags the gateway uses, their defined value lengths, and
// helpers that build them with that length and read them back from a PDU's list.
//
// The codec checks every TLV whose tag is in this table against its defined length, both when
// writing (ESME_RINVPARLEN, nothing written) and when reading (ESME_RINVPARLEN). Unknown tags
// are carried through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

namespace tag {
inline constexpr uint16_t kReceiptedMessageId = 0x001E;
inline constexpr uint16_t kUserMessageReference = 0x0204;
inline constexpr uint16_t kSourcePort = 0x020A;
inline constexpr uint16_t kDestinationPort = 0x020B;
inline constexpr uint16_t kSarMsgRefNum = 0x020C;
inline constexpr uint16_t kSarTotalSegments = 0x020E;
inline constexpr uint16_t kSarSegmentSeqnum = 0x020F;
inline constexpr uint16_t kScInterfaceVersion = 0x0210;
inline constexpr uint16_t kMessagePayload = 0x0424;
inline constexpr uint16_t kMessageState = 0x0427;
}  // namespace tag

enum class TlvKind : uint8_t { kInt8, kInt16, kCString, kOctets };

struct TlvDef {
    uint16_t tag;
    const char* name;
    TlvKind kind;
    uint16_t minLength;
    uint16_t maxLength;  // a C-string's maximum counts its NUL
};

// The table entry for `tag`, or nullptr for a tag the gateway does not interpret.
const TlvDef* FindTlvDef(uint16_t tag);

// status::kOk when `tlv` has a length its tag allows (any length for an unknown tag up to
// 65535), else status::kInvParLen.
uint32_t CheckTlvLength(const Tlv& tlv);

// Builders: the value gets exactly the defined length of the tag's kind.
Tlv MakeTlv8(uint16_t tlvTag, uint8_t value);
Tlv MakeTlv16(uint16_t tlvTag, uint16_t value);
Tlv MakeTlvCString(uint16_t tlvTag, std::string_view value);  // appends the NUL
Tlv MakeTlvOctets(uint16_t tlvTag, std::span<const uint8_t> value);

// The first TLV with `tlvTag` in `tlvs`, or nullptr.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t tlvTag);

// Readers: nullopt when the tag is absent or its value has the wrong length for the kind.
std::optional<uint8_t> GetTlv8(const std::vector<Tlv>& tlvs, uint16_t tlvTag);
std::optional<uint16_t> GetTlv16(const std::vector<Tlv>& tlvs, uint16_t tlvTag);
// The text up to the first NUL (or the whole value if a peer left the NUL out).
std::optional<std::string> GetTlvCString(const std::vector<Tlv>& tlvs, uint16_t tlvTag);

}  // namespace msgrelay::smpp
