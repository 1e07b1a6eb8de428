/*
 * Counts the files waiting in a queue tree for the start-up counters. ForEachQueueLevel hands the
 * root and then each directory directly under it to a visitor, which lists matching names and adds
 * them up. The outbound count drops MMS notification names at both levels, skipping a whole
 * subdirectory at once. The inbound count keeps two separate sums.
 */
#include "store/counter_recount.h"

#include <strings.h>

#include <functional>
#include <string_view>

#include "platform/files.h"

namespace msgrelay {
namespace {

constexpr std::string_view kMmsNotificationPrefix = "MMSQ__";

bool IsMmsNotificationName(std::string_view name) {
    // The length test comes first because a string_view need not end in a NUL, so the root's empty
    // name never matches.
    return name.size() >= kMmsNotificationPrefix.size() &&
           strncasecmp(name.data(), kMmsNotificationPrefix.data(), kMmsNotificationPrefix.size()) ==
               0;
}

// Calls `visit` with (subdirectory name, or empty for the root; directory path) for the root
// and each of its subdirectories.
void ForEachQueueLevel(const std::string& root,
                       const std::function<void(std::string_view, const std::string&)>& visit) {
    visit({}, root);
    for (const std::string& sub :
         platform::ListDirectory(root, "*", platform::EntryKind::kDirectories)) {
        // Paths are joined without a separator, so `root` must end in "/"; deeper directories are
        // never listed.
        visit(sub, root + sub + "/");
    }
}

uint32_t CountMatching(const std::string& dir, std::string_view pattern) {
    return static_cast<uint32_t>(platform::ListDirectory(dir, pattern).size());
}

}  // namespace

uint32_t CountOutboundQueueFiles(const std::string& queueDir) {
    uint32_t count = 0;
    ForEachQueueLevel(queueDir, [&](std::string_view sub, const std::string& dir) {
        if (IsMmsNotificationName(sub)) {
            return;
        }
        for (const std::string& name : platform::ListDirectory(dir, "*.REQ")) {
            if (!IsMmsNotificationName(name)) {
                ++count;
            }
        }
    });
    return count;
}

InboundFileCounts CountInboundFiles(const std::string& inboundDir) {
    InboundFileCounts counts;
    ForEachQueueLevel(inboundDir, [&](std::string_view, const std::string& dir) {
        counts.messages += CountMatching(dir, "*.IN") + CountMatching(dir, "*.REC");
        counts.receipts += CountMatching(dir, "*.RCT");
    });
    return counts;
}

}  // namespace msgrelay
