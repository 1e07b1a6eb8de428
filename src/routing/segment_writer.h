// Queueing a long message: one ordinary queue file, or one segment file per segment.
//
// A long message is queued whole or not at all. The segments of a message that lost one of them
// would only reach the handset as a fragment that can never be joined, and the submitter would
// believe it was sent; so when a segment file cannot be written, the segments already written
// are removed again and the caller is told.
//
// Segment files are created under their final name without replacing anything. The message
// number is a unique id, so a name that exists already belongs to some other message (a copy
// moved back into the queue, a file from another gateway on a shared volume): it is never
// overwritten. The message takes a fresh number instead and its segments are written again
// under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "routing/long_message_split.h"
#include "routing/reference_numbers.h"
#include "store/sms_message.h"
#include "store/unique_ids.h"

namespace msgrelay {

// Creates the new file `name` in `directory` with `content` without replacing an existing one:
// 0, EEXIST when the name is taken, or another errno value (nothing left behind then).
using SegmentFileCreator = std::function<int(const std::string& directory, const std::string& name,
                                             std::string_view content)>;

// The creator the gateway uses: an atomic create under the final name with RENAME_NOREPLACE;
// the directory levels are created once when the directory is missing.
int CreateNewSegmentFile(const std::string& directory, const std::string& name,
                         std::string_view content);

struct LongMessageWrite {
    bool ok = false;
    bool segmented = false;
    bool truncated = false;          // segments beyond `maxSegments` were dropped
    uint8_t reference = 0;           // the concatenation reference, when segmented
    uint32_t messageNumber = 0;      // the number in the segment file names, when segmented
    std::vector<std::string> paths;  // the files written, in sequence order
};

struct LongMessageSources {
    UniqueIdGenerator* ids = nullptr;        // null: the process-wide unique ids
    ReferenceCounter* references = nullptr;  // null: the process-wide reference counter
    SegmentFileCreator createSegment;        // empty: CreateNewSegmentFile
    // Lines added at the end of every file's [SMS] section, already in INI form (written by
    // IniFormWriter): the submitter's extra parameters.
    std::string trailer;
    // Only the last segment keeps the message's receipt requests: a submitter that knows the
    // message by that segment's id (the SMPP server's message_id) then gets one receipt for it.
    bool receiptOnLastSegmentOnly = false;
};

// Queues `message` in `directory` (ending in "/"), split by the rules of long_message_split.h
// with the current settings (MaxSMSSegmentLengthText/Binary, ConcatRef16Bit, AltLongText,
// SendLongMessagesAsIs, LongTextDCS, MessageIDPrefix). `message.data` holds the UTF-8 text
// (kGsmText, kUnicode) or the octets as hex (kBinary); `message.udh` a header of its own, or
// nothing; `message.dcs` its data coding. Every other field is copied into each file.
//
// One message: an ordinary queue file (CreateQueueFile). Several: one reference number and one
// message number are taken, and segment files 1..N are written in order, named by
// SegmentFileName with extension "req". `ok` is false when the content is malformed (binary data
// that is not hex, a header whose length octet is wrong) or a file could not be written; no file
// of the message is left in the queue then, and the debug log says why under
// "SegmentLongMessage".
LongMessageWrite SegmentLongMessage(const std::string& directory, const SmsMessage& message,
                                    LongMessageKind kind, unsigned maxSegments = kMaxSegmentCount,
                                    const LongMessageSources& sources = {});

}  // namespace msgrelay
