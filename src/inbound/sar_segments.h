// Segments of concatenated messages as inbound processing sees them: what a user data header
// says (concatenation and application ports), and the ".SAR" files in which received segments
// wait until their message is complete. Pure functions.
//
// A segment file is named <sender>-<reference hex>-<total>-<sequence>.SAR in the inbound
// directory. The sender comes from outside (an SMSC, a handset), so it is written in a safe
// form: letters, digits and "+" stay, every other byte becomes "_" and two hexadecimal digits
// ("-" becomes "_2D"). The name can therefore never hold "/", start with "." or be confused
// with another sender's, and its "-" separators are always the gateway's own. A sender whose
// safe form would be long is cut and followed by a hash of the whole sender, so every name
// stays well inside a file name's limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::inbound {

// The unnumbered group of USASegmentFix: reference 0x10000, total 20.
inline constexpr uint32_t kUnnumberedReference = 0x10000;
inline constexpr unsigned kUnnumberedTotal = 20;

struct UdhInfo {
    bool concatenated = false;  // element 0 or 8 present
    uint32_t reference = 0;
    unsigned total = 0;
    unsigned sequence = 0;
    std::optional<uint16_t> destinationPort;  // element 5
    std::optional<uint16_t> sourcePort;

    // A segment that waits for recombination: a concatenation element with total and
    // sequence both at least 1 and the sequence within the total. A header that numbers its
    // segment 0, or past its total, describes no segment: the message stands alone.
    bool IsSegment() const;
};

// Reads the information elements of a header given as hex with its length octet (a header
// whose first octet does not give the rest's length is read from its first octet on). At most
// 399 octets are examined; an element that runs past the end ends the scan.
UdhInfo ScanUdh(std::string_view udhHex);

// The sender as it appears in a segment file name (see above).
std::string SafeSenderName(std::string_view sender);

// "<safe sender>-<reference %x>-<total>-<sequence>.SAR".
std::string SarFileName(std::string_view sender, uint32_t reference, unsigned total,
                        unsigned sequence);

// What a segment file's name says. nullopt for a name that is not a segment file's (no
// ".SAR", or without a reference, total and sequence).
struct SarName {
    std::string group;  // "<safe sender>-<reference>-<total>": the segments of one message
    uint32_t reference = 0;
    unsigned total = 0;
    unsigned sequence = 0;
};
std::optional<SarName> ParseSarFileName(std::string_view name);

}  // namespace msgrelay::inbound
