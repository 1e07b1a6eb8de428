// Splitting a long message into concatenated segments: the sizes, the concatenation header and
// the user data of each segment. Pure functions; the files are written by segment_writer.h.
//
// Every segment must fit the user data of one SMS, header included. A kind has a maximum M for
// one unsegmented message (MaxSMSSegmentLengthText septets; MaxSMSSegmentLengthBinary octets,
// half as many UCS-2 units), and a segment gives up the room its header takes, counted in the
// kind's own units:
//   GSM text  M - ceil(8u / 7) septets (the header and its fill bits)  160: 153 / 152
//   UCS-2     M / 2 - ceil(u / 2) units                                 140:  67 /  66
//   binary    M - u octets                                              140: 134 / 133
// where u is the header's length in octets: 6 with an 8-bit reference ("050003rrttss"), 7 with a
// 16-bit one ("060804rrrrttss"), plus the elements of a header the message already carries.
// AltLongText puts a carriage-return septet in front of each text segment, so that a 6-octet
// header's fill bit and the return fill one whole octet and the text starts on an octet
// boundary; it costs one septet: 152 per segment. With the 16-bit reference the header has no
// fill bit, so the return cannot take a whole octet: the text follows the return septet
// directly (it still decodes as a leading return), and the per-segment septets come from the
// header's length like every other size, 151, so that UDH + data stay within 140 octets.
//
// A segment never splits a character: an extension character (0x1B and its code) or a UTF-16
// surrogate pair that would straddle the end of a segment moves whole into the next one, and
// that segment carries one unit less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace msgrelay {

enum class LongMessageKind {
    kGsmText,  // UTF-8 text sent in the GSM default alphabet
    kSeptets,  // text already in septets (one per byte, escapes included), e.g. encoded with a
               // national language shift table whose elements the message's own header names;
               // always sent packed, as binary
    kUnicode,  // UTF-8 text sent as UCS-2 (UTF-16 units)
    kBinary,   // octets
};

// The total and the sequence number of a segment are one octet each.
inline constexpr unsigned kMaxSegmentCount = 255;

struct SegmentLayout {
    unsigned maxText = 160;    // MaxSMSSegmentLengthText; below 40 means 160
    unsigned maxBinary = 140;  // MaxSMSSegmentLengthBinary; below 40 means 140
    bool concatRef16Bit = false;
    bool altLongText = false;
    bool sendLongMessagesAsIs = false;
    uint8_t longTextDcs = 0;  // dcs of text segments whose message has none

    static SegmentLayout FromSettings(const GlobalSettings& settings);
};

// The units (septets, UCS-2 units or octets) of one unsegmented message carrying `udhOctets` of
// header of its own (0 for none).
unsigned UnsegmentedLimit(LongMessageKind kind, const SegmentLayout& layout, size_t udhOctets = 0);

// The units one segment carries at most. `ownUdhOctets` is the length (length octet included)
// of a header the message carries besides the concatenation element, 0 for none. 0 when the
// headers leave no room.
unsigned SegmentCapacity(LongMessageKind kind, const SegmentLayout& layout,
                         size_t ownUdhOctets = 0);

// The header of segment `sequence` of `total` as upper-case hex: "050003%02X%02X%02X", or
// "060804%04X%02X%02X" with the 16-bit reference (whose high octet is 0). `ownElementsHex`, the
// information elements of a header the message carries (without its length octet), follow the
// concatenation element under one length octet.
std::string ConcatenationUdh(bool ref16Bit, uint8_t reference, unsigned total, unsigned sequence,
                             std::string_view ownElementsHex = {});

// The UCS-2 data coding: dcs | 8 for the general and class groups (below 0x80 and above 0xBF),
// else 8. Keeps a message class; 0 gives 08.
uint8_t Ucs2Dcs(uint8_t dcs);

struct SegmentBody {
    std::string data;  // the Data= value
    size_t units = 0;  // septets, UCS-2 units or octets of the message in this segment
};

struct LongMessageSplit {
    bool valid = false;          // false: a malformed own header, or headers that leave no room
    bool segmented = false;      // false: one ordinary message (segments holds exactly one body)
    bool truncated = false;      // the text needed more than the allowed number of segments
    bool binary = false;         // Binary= of every file
    uint8_t dcs = 0;             // dcs= of every file
    std::string ownElementsHex;  // the own header's elements, for ConcatenationUdh
    std::string udh;             // UDH= of the unsegmented message (its own header, unchanged)
    std::vector<SegmentBody> segments;
};

// Splits a message. `content` is UTF-8 text for kGsmText and kUnicode, a septet string for
// kSeptets, octets for kBinary; `dcs`
// is the message's data coding and `ownUdhHex` a header it already carries (hex, length octet
// first; empty for none). A message within its unsegmented limit, or any message with
// SendLongMessagesAsIs, stays one: a text keeps its text as it is, UCS-2 is cut at M / 2 units.
// Segments beyond `maxSegments` are dropped (truncated).
//
// Segment data: GSM text is packed after the header (its fill bits first); kSeptets is packed so
// even when it stays one message (after the own header); UCS-2 is "%04X" per
// unit with the UCS-2 dcs; binary is "%02X" per octet. Text segments take the message's dcs, or
// LongTextDCS when that is 0.
LongMessageSplit SplitLongMessage(std::string_view content, LongMessageKind kind, uint8_t dcs,
                                  std::string_view ownUdhHex, const SegmentLayout& layout,
                                  unsigned maxSegments = kMaxSegmentCount);

}  // namespace msgrelay
