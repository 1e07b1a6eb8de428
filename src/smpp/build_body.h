// The user data of an outbound message as the SMSC (or a client of the gateway's server) is to
// receive it: GSM septets, packed or one per octet, or 8-bit text of the SMSC's charset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/data_coding.h"
#include "smpp/outbound_message.h"

namespace msgrelay::smpp {

inline constexpr std::string_view kAmbiguousLengthNote =
    "Ambiguous message length, appending space character to message";

// An outbound message's UDH and user data as octets. A UDH makes the message binary; the message
// text is hex only when binary.
struct OutboundOctets {
    bool binary = false;
    std::vector<uint8_t> udh;  // the whole UDH, length octet included
    UdhAnalysis analysis;      // of a UDH longer than its length octet
    std::vector<uint8_t> message;
};

// nullopt when the UDH or a binary message is not valid hex.
std::optional<OutboundOctets> DecodeOutboundOctets(const OutboundMessage& message);

// How septets sent one per octet are written for the SMSC.
struct SmscTextRules {
    SmscCharset charset = SmscCharset::kGsm;
    uint8_t dataCoding = 0;            // the Roman8 / Telstra tables apply with 0 only
    std::optional<uint8_t> nullRemap;  // byte sent in place of 0x00 (NullRemap)
};

// The NullRemap setting: exactly two hex digits, else none.
std::optional<uint8_t> ParseNullRemap(std::string_view value);

// The first `limit` septets (0: all); an escape is never parted from the code it introduces.
std::string CutSeptets(std::string_view septets, size_t limit);

// The septets unpacked from the hex user data that follows a UDH of `udhOctets` octets (the
// fill bits GSM 03.40 puts after it skipped). nullopt when the text is not hex.
std::optional<std::string> UnpackUserData(std::string_view hex, size_t udhOctets);

// Septets packed from the first bit (no UDH in front). When the last octet would end with seven
// unused bits, a space fills them, so the receiver does not read a final "@".
std::vector<uint8_t> PackSeptets(std::string_view septets);

// Septets mapped for the SMSC: through code page 1252 for iso-8859-1 and -15 (the euro sign as
// 0xA4 for -15), through the Roman8 / Telstra forward table with data_coding 0 (0xA8 for any
// byte from 0x80), then NullRemap.
std::vector<uint8_t> SeptetsForSmsc(std::string_view septets, const SmscTextRules& rules);

// UTF-8 text sent one character per octet, cut to `limit` octets (0: no limit): for iso-8859-1
// and -15 converted from UTF-8 straight to code page 1252 (no detour through GSM), otherwise
// the GSM septets mapped as by SeptetsForSmsc.
std::vector<uint8_t> TextForSmsc(std::string_view utf8, size_t limit, const SmscTextRules& rules);

// UTF-8 text as UCS-2 big-endian octets.
std::vector<uint8_t> Ucs2Octets(std::string_view utf8);

// 7-bit user data ending on a 7-octet boundary with a last septet of 0 reads as one "@" too
// many or too few at the handset. When `udhOctets` plus `message` is a non-zero multiple of 7
// and the last octet is below 2, that septet becomes a space. True when it was changed.
bool MendAmbiguousLength(std::vector<uint8_t>& message, size_t udhOctets);

}  // namespace msgrelay::smpp
