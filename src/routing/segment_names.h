// The names of segment files and of their SMSC lock file, taken apart and rebuilt.
//
// A segment file is named "SAR-" + MessageIDPrefix + recipient part + "-" + message number (hex)
// + "-" + total + "-" + sequence + "." + extension. The prefix and the recipient may hold "-"
// themselves ("+44-20-7946", "GW-1-"), so the name is read from its END: the last three "-"
// fields before the extension are the numbers, and everything in front of them is the base. Read
// from the front, "SAR-44-20-a1-2-1" would give the base "SAR-44" and the message number 0x20,
// and two messages would share one lock file and lose sight of their own siblings.
//
// Every segment of one message shares base and message number, so the lock file
// base + "-" + number + ".LCK" and the siblings base + "-" + number + "-" + total + "-" + i + "."
// + extension are derived from one parsed name.
//
// Siblings are looked up by those names, never by listing the directory: a route checks the
// siblings around every segment it sends, and a listing would make each check cost as much as
// the whole queue. One writer writes every segment of a message, so the siblings are spelled as
// the segment in hand is; since names are looked up without regard to case, the look-up also
// tries the prefix-and-recipient part and the extension in lower and in upper case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay {

struct SegmentName {
    std::string fileName;  // the whole name, as parsed
    std::string base;      // "SAR-", the prefix and the recipient part, as written
    std::string number;    // the message number's hex digits, as written
    uint32_t messageNumber = 0;
    unsigned total = 0;     // 1..255
    unsigned sequence = 0;  // 1..total
    std::string extension;  // without its dot; empty when the name has none

    // The sibling with sequence number `sequence`.
    std::string SiblingName(unsigned sequence) const;
    // The message's SMSC lock file: base + "-" + number + ".LCK".
    std::string LockFileName() const;
    // True when `other` names a segment of the same message (base and number compared without
    // regard to case, as the file system looks names up).
    bool SameMessage(const SegmentName& other) const;
};

// Parses a bare file name (no directory). nullopt when the name is not a segment: it does not
// start with "SAR-" (without regard to case), a number field is missing or not a number, or the
// total or sequence number is 0, above 255, or the sequence above the total.
std::optional<SegmentName> ParseSegmentName(std::string_view fileName);

// The name, as the directory holds it, of segment `sequence` of `message` (same base, number,
// total and extension) when it is queued in `directory` (ending in "/"); nullopt otherwise.
std::optional<std::string> FindSegment(const std::string& directory, const SegmentName& message,
                                       unsigned sequence);

// True when a segment of `message` other than number `except` (0: every one counts) is queued in
// `directory`.
bool OtherSegmentsQueued(const std::string& directory, const SegmentName& message, unsigned except);

// Splits a name relative to the queue root ("sub/SAR-...") into the directory to search (with
// `directory` in front, ending in "/") and the bare name.
void SplitQueuePath(const std::string& directory, std::string_view fileName,
                    std::string* fullDirectory, std::string* bareName);

}  // namespace msgrelay
