// A queue file's name as the steps of a route pass use it, taken apart once.
//
// Every file a route looks at is judged by its name several times before and after it is sent:
// the route cache finds its entry by the name, the order check and the next-segment look-up
// read the segment numbers, the SMSC lock file and the joined segments of a long message are
// named after it. The pass parses the listed name into a QueuedName once and hands the same
// value to each of those steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "routing/segment_names.h"

namespace msgrelay {

struct QueuedName {
    std::string relative;   // relative to the queue directory: "M1.req" or "alice/M1.req"
    std::string directory;  // its subdirectory with the "/", or "" in the queue directory itself
    std::string bare;       // the file's own name
    std::string cacheKey;   // the route cache's key: `relative` without regard to case
    std::optional<SegmentName> segment;  // set for a segment of a long message

    // Takes apart a name relative to the queue directory.
    static QueuedName Parse(std::string_view relative);

    bool IsSegment() const { return segment.has_value(); }
    // The directory the file lies in (ending in "/") and its path, under the queue directory
    // `queueRoot`.
    std::string DirectoryIn(const std::string& queueRoot) const;
    std::string PathIn(const std::string& queueRoot) const;
};

// The route cache's key for a name relative to the queue directory: the name folded to upper
// case, so that two spellings of one file share an entry.
std::string FoldRouteCacheKey(std::string_view relative);

}  // namespace msgrelay
