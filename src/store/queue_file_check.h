// Loading a claimed queue file for sending, and telling the files that can never be sent.
//
// A queue file comes from outside as often as from the gateway: submission clients, scripts and
// operators drop files in. A file the loader cannot make a message of must leave the queue once,
// with the reason, instead of being read again on every pass for ever; one that cannot even be
// read is skipped by name. Files are small (a few kilobytes, tens for the longest messages),
// so one above [SMSGW] MaxQueueFileSize (default 1 MiB) is refused before a byte of it is read:
// reading a huge or sparse file whole would take the gateway's memory.
#pragma once

#include <cstdint>
#include <string>

#include "store/sms_message.h"

namespace msgrelay {

enum class QueueFileState {
    kSendable,    // `message` holds the message
    kUnsendable,  // read, but can never be sent: `reason` says why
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

// Why a loaded file can never be sent, or "" when it can: nothing but blanks, a Ctrl-Z first
// (an emptied file), no [SMS] or [SMS-IN] section, no "key=value" line in it, no recipient,
// neither a Data nor a UDH key (an explicit empty "Data=" is an empty message, and sendable),
// a RetryCount that is not a decimal from 0 to kMaxRetryCount. Each reason starts "Error:  ".
std::string UnsendableReason(const SmsFileShape& shape, const SmsMessage& message);

}  // namespace msgrelay
