// Names of the files the store creates. Every builder gives a bare name (no directory).
//
// An `extension` is given without its dot ("req"); an empty one gives a name without a dot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay {

// An ordinary queue file: MessageIDPrefix, the unique id as "%08lX", ".", the extension.
std::string QueueFileName(std::string_view prefix, uint32_t uniqueId, std::string_view extension);

// A segment of a long message: "SAR-", MessageIDPrefix, the recipient's first 50 characters,
// "-", the reference in lower-case hex, "-", the segment count, "-", the segment number (both
// decimal), ".", the extension. In the recipient each of ? * : / \ | becomes '!', and so does
// every control character: the name must stay one component of one line of a log.
std::string SegmentFileName(std::string_view prefix, std::string_view recipient, uint32_t reference,
                            unsigned count, unsigned number, std::string_view extension);

// The recipient as a segment file's name holds it: its first 50 characters with each of
// ? * : / \ | and every control character written as '!'.
std::string SegmentNameRecipient(std::string_view recipient);

// A spool file (inbound, MMS, web and PHP work files): the value as "%08lX" and the extension.
std::string SpoolFileName(uint32_t value, std::string_view extension);

}  // namespace msgrelay
