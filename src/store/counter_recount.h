// Counting the files waiting in the queues, to set the queue-size counters at start-up.
//
// The queues are trees one level deep: files in the root and in its subdirectories (per route,
// per user, overflow, dated inbound directories). Deeper levels (the delay queue) hold nothing
// that is waiting now and are not visited. Patterns match without regard to case. Counting
// never changes the tree.
#pragma once

#include <cstdint>
#include <string>

namespace msgrelay {

// "*.REQ" files of the outbound queue `queueDir` and its subdirectories, except MMS
// notifications: files whose name, or whose subdirectory's name, starts with "MMSQ__".
uint32_t CountOutboundQueueFiles(const std::string& queueDir);

struct InboundFileCounts {
    uint32_t messages = 0;  // "*.IN" and "*.REC"
    uint32_t receipts = 0;  // "*.RCT"
};

// The waiting files of the inbound directory `inboundDir` and its subdirectories.
InboundFileCounts CountInboundFiles(const std::string& inboundDir);

}  // namespace msgrelay
