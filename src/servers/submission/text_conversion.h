// The content of a submission as it is queued: a text in the GSM alphabet, a text in septets of
// a national language shift table, UCS-2, or binary octets; with the user data header and the
// data coding that go with it. Pure functions; the split into segments is done by the one
// long-message writer (routing/segment_writer.h) from what this gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routing/long_message_split.h"

namespace msgrelay::submission {

struct ContentRequest {
    std::string text;  // UTF-8 (after the charset conversion)
    std::string data;  // hex payload, used when the text is empty
    std::string udh;   // hex, length octet first; empty for none
    uint8_t dcs = 0;
    bool binary = false;
    std::vector<unsigned> shiftTables;  // language identifiers to try, in order
};

struct EncodedContent {
    LongMessageKind kind = LongMessageKind::kGsmText;
    std::string content;  // UTF-8 for kGsmText / kUnicode, septets for kSeptets, hex for kBinary
    std::string udh;
    uint8_t dcs = 0;
    bool unicode = false;     // the text needed UCS-2 ("must be submitted with Unicode")
    unsigned shiftTable = 0;  // the language whose shift tables encode it, 0 for none
    bool lockingShift = false;
    bool singleShift = false;
};

// The error texts of the content checks, as the client sees them.
inline constexpr std::string_view kBadUdhText =
    "Invalid format for UDH (hexadecimal digit characters only).";
inline constexpr std::string_view kBadBinaryText =
    "Invalid format for Text/Data parameter when binary flag is set (hexadecimal digit "
    "characters only).";

// True for a non-empty text of hexadecimal digits only, of even length (whole octets).
bool IsHexOctets(std::string_view text);

// Encodes the content. nullopt with `*error` set when the UDH or a binary payload is not hex.
//  - binary: a hex payload is sent as it is; a payload that is not hex but comes with a UDH is
//    taken as text: UCS-2 when it needs it (with the UCS-2 data coding), else GSM septets
//    packed after the header; without a UDH it is refused.
//  - text: GSM default alphabet when it fits; otherwise the first language of `shiftTables`
//    that can write it (its single / locking shift elements added to the header), else UCS-2.
std::optional<EncodedContent> EncodeContent(const ContentRequest& request, std::string* error);

// The header with information elements `elementsHex` added after its own, under one new length
// octet; `udhHex` may be empty. Both upper-case hex.
std::string AppendUdhElements(std::string_view udhHex, std::string_view elementsHex);

// A charset parameter as a code page: nullopt for UTF-8 (nothing to convert) and `*known` false
// for a name the gateway does not know.
std::optional<int> CharsetCodePage(std::string_view charset, bool* known);

}  // namespace msgrelay::submission
