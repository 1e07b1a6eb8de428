// Loading a claimed queue file for sending.
//
// A queue file comes from outside as often as from the gateway: submission clients, scripts and
// operators drop files in. Files are small (a few kilobytes, tens for the longest messages),
// so one above [SMSGW] MaxQueueFileSize (default 1 MiB) is refused before a byte of it is read:
// reading a huge or sparse file whole would take the gateway's memory.
#pragma once

#include <cstdint>
#include <string>

#include "store/sms_message.h"

namespace msgrelay {

enum class QueueFileState {
    kSendable,    // `message` holds the message
    kTooLarge,    // above the limit, not read: `reason` says so
    kUnreadable,  // could not be measured or read: `reason` holds the error
};

struct QueueFileCheck {
    QueueFileState state = QueueFileState::kSendable;
    std::string reason;
};

// Measures the open queue file `fd`, refuses it unread when larger than `maxSize` bytes (0:
// [SMSGW] MaxQueueFileSize), reads it from its start (without moving its file position) and
// loads it into `*message`.
QueueFileCheck LoadQueueFileForSending(int fd, SmsMessage* message, uint64_t maxSize = 0);

}  // namespace msgrelay
