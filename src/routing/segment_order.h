// The order in which the segments of a long message leave: the route thread checks a segment
// against its lower-numbered siblings before sending it, and after sending it turns straight to
// the next one, so that a handset receives the parts in order and close together.
//
// Names that are not segments (see ParseSegmentName) are not held back and have no next
// segment. A sibling that was deleted (sent, or moved to the error queue after its last failure)
// no longer holds the higher-numbered segments back. Siblings are looked up by name
// (FindSegment), so a check costs the same however many files are queued beside them.
#pragma once

#include <string>
#include <string_view>

#include "routing/queued_name.h"

namespace msgrelay {

// True while a sibling with a lower sequence number is still queued in the same directory: the
// route leaves this segment for a later pass (it is not put on the skip list). `directory` is
// the queue root (ending in "/"), `name` the file's name relative to it.
bool EarlierSegmentsQueued(const std::string& directory, const QueuedName& name);
// The same for a name relative to the root ("sub/SAR-...") or a bare name.
bool EarlierSegmentsQueued(const std::string& directory, std::string_view fileName);

// After segment s of a message was sent: finds the first queued sibling numbered s + 1 up to
// the total and replaces `*name` with it (relative to `directory` the same way), so the route
// handles it next. Logs the choice under "CheckAdditionalLongMessageSegments" and writes
// "Debug:  segCount=%u, segNum=%u" to the console. False when none remains.
bool CheckAdditionalLongMessageSegments(const std::string& directory, QueuedName* name);
bool CheckAdditionalLongMessageSegments(const std::string& directory, std::string* fileName);

}  // namespace msgrelay
