// A bulk job: a message for more recipients than one queue directory should take at once
// (EnableBulkQ, more than MaxQDirEntries recipients) is written once, with its recipients listed,
// into a job directory of the bulk queue, which the bulk queue workers expand into queue files.
//
// Layout of BULKQ/<MessageIDPrefix><8 hex digits>/:
//   BUILD.LCK           created (and locked) first, deleted last: a job is complete without it
//   QDelay-<stamp>.FLG  empty; only for a delayed message (stamp "%04d%02d%02d%02d%02d")
//   M<n>.REQ            segment n's [SMS] section (every key but PhoneNumber and SMSCRoute)
//   R<nnnnnnn>.BLK      MaxQDirEntries recipients per block, one line each:
//                       <queue file name>=<recipient>[;<route>] CR LF
// The queue file names are unique ids, like every other queue file: "<prefix><8 hex>.req" for
// one segment, and for several "SAR-<prefix><recipient>-<number hex>-<total>-@@CTR@@.req" with
// a fresh message number per recipient (@@CTR@@ stands for the segment's number), so no two
// messages' segments can ever share a name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/directories.h"
#include "routing/long_message_split.h"
#include "store/sms_message.h"

namespace msgrelay::submission {

struct BulkJob {
    SmsMessage message;  // every key of the templates; recipient and route are per line
    LongMessageSplit split;
    uint8_t reference = 0;  // of the concatenation header, when segmented
    std::vector<std::string> recipients;
    std::vector<std::string> routes;  // per recipient; empty entries take message.smscRoute
    std::optional<SendTime> delay;
    std::string trailer;  // extra lines of every file, already in INI form
};

// Writes the job; the job directory's name (its id), or nullopt when it could not be written
// whole (nothing is left behind then).
std::optional<std::string> WriteBulkJob(const BulkJob& job, bool concatRef16Bit);

}  // namespace msgrelay::submission
