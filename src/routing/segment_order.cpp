/*
 * Decides whether a queued segment must wait for lower-numbered siblings, and after one is sent,
 * which higher-numbered sibling follows. Both work on a QueuedName, whose parsed segment and
 * DirectoryIn give the parse and the directory to search, and both probe through FindSegment. The
 * string overloads parse first; the next-segment overload writes the new relative name back.
 */
#include "routing/segment_order.h"

#include <cstdio>

#include "core/debug_log.h"
#include "routing/segment_names.h"

namespace msgrelay {

bool EarlierSegmentsQueued(const std::string& directory, const QueuedName& name) {
    if (!name.segment || name.segment->sequence == 1) {
        return false;
    }
    const std::string searchDirectory = name.DirectoryIn(directory);
    // The scan stops at the first sibling found: segment 3 costs at most two look-ups.
    for (unsigned sequence = 1; sequence < name.segment->sequence; ++sequence) {
        if (FindSegment(searchDirectory, *name.segment, sequence)) {
            return true;
        }
    }
    return false;
}

bool EarlierSegmentsQueued(const std::string& directory, std::string_view fileName) {
    return EarlierSegmentsQueued(directory, QueuedName::Parse(fileName));
}

bool CheckAdditionalLongMessageSegments(const std::string& directory, QueuedName* name) {
    const std::optional<SegmentName>& segment = name->segment;
    // The last segment has no successor.
    if (!segment || segment->sequence == segment->total) {
        return false;
    }
    const std::string searchDirectory = name->DirectoryIn(directory);
    // After segment 2 of 5, this tries 3, 4 and 5; a deleted 3 is skipped, so 4 can follow at
    // once.
    for (unsigned sequence = segment->sequence + 1; sequence <= segment->total; ++sequence) {
        const std::optional<std::string> next = FindSegment(searchDirectory, *segment, sequence);
        if (!next) {
            continue;
        }
        // The sibling's name as the directory holds it, in the caller's subdirectory.
        const unsigned total = segment->total;
        *name = QueuedName::Parse(name->directory + *next);
        // `segment` refers into *name, so the total was copied before *name was replaced; the
        // sibling's name was built from that same total.
        DebugLogF("CheckAdditionalLongMessageSegments", "Next segment %u of %u: %s", sequence,
                  total, name->relative.c_str());
        printf("Debug:  segCount=%u, segNum=%u\r\n", total, sequence);
        fflush(stdout);
        return true;
    }
    return false;
}

bool CheckAdditionalLongMessageSegments(const std::string& directory, std::string* fileName) {
    // `*fileName` is left untouched when no later segment remains.
    QueuedName name = QueuedName::Parse(*fileName);
    if (!CheckAdditionalLongMessageSegments(directory, &name)) {
        return false;
    }
    *fileName = name.relative;
    return true;
}

}  // namespace msgrelay
