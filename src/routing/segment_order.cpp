#include "routing/segment_order.h"

#include <cstdio>

#include "core/debug_log.h"
#include "routing/segment_names.h"

namespace msgrelay {

bool EarlierSegmentsQueued(const std::string& directory, std::string_view fileName) {
    std::string searchDirectory;
    std::string bareName;
    SplitQueuePath(directory, fileName, &searchDirectory, &bareName);
    const auto segment = ParseSegmentName(bareName);
    if (!segment || segment->sequence == 1) {
        return false;
    }
    for (const SegmentName& sibling : QueuedSegments(searchDirectory, *segment)) {
        if (sibling.total == segment->total && sibling.sequence < segment->sequence) {
            return true;
        }
    }
    return false;
}

bool CheckAdditionalLongMessageSegments(const std::string& directory, std::string* fileName) {
    std::string searchDirectory;
    std::string bareName;
    SplitQueuePath(directory, *fileName, &searchDirectory, &bareName);
    const auto segment = ParseSegmentName(bareName);
    if (!segment || segment->sequence == segment->total) {
        return false;
    }
    for (const SegmentName& sibling : QueuedSegments(searchDirectory, *segment)) {
        if (sibling.total != segment->total || sibling.sequence <= segment->sequence) {
            continue;
        }
        // The sibling's name as the directory holds it; keep the caller's subdirectory part.
        const std::string& next = sibling.fileName;
        const size_t slash = fileName->rfind('/');
        *fileName =
            (slash == std::string::npos ? std::string() : fileName->substr(0, slash + 1)) + next;
        DebugLogF("CheckAdditionalLongMessageSegments", "Next segment %u of %u: %s",
                  sibling.sequence, sibling.total, fileName->c_str());
        printf("Debug:  segCount=%u, segNum=%u\r\n", sibling.total, sibling.sequence);
        fflush(stdout);
        return true;
    }
    return false;
}

}  // namespace msgrelay
