// The error queue: a copy of every message the gateway gave up, kept beside its queue file.
//
// The copy of "Q/dir/NAME.req" is "Q/dir/NAME.ERR" (".ERR" appended to a name without a dot);
// queue scans match "*.REQ" only, so the copy is never sent again. It holds the message as it was
// submitted, without the [ErrorDetail] bookkeeping. It is written under a hidden name and renamed
// into place, so the error queue never holds half a copy. [SMSGW] ErrorQRetainDays set to 0
// turns the copies off (the hourly clean-up then also deletes existing ones); empty keeps them
// 3 days.
//
// Giving up a claimed queue file always copies first and deletes second: a crash in between
// leaves the message in the queue (it is sent once more), never nowhere.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace msgrelay {

// The error-queue path of a queue file: its extension replaced by ".ERR".
std::string ErrorQueuePath(std::string_view queuePath);

// False when [SMSGW] ErrorQRetainDays starts with '0' and reads as 0.
bool ErrorQueueCopyWanted();

enum class ErrorCopyResult {
    kWritten,    // the copy is in place
    kNotWanted,  // ErrorQRetainDays is 0
    kFailed,     // the queue file could not be read or the copy not written (nothing left behind)
};

// Writes the error-queue copy of the open queue file `fd` whose path is `queuePath`. The file is
// read from its start with positioned reads, so its file position is the same afterwards. An
// existing copy of the same name is replaced as a whole.
ErrorCopyResult CopyToErrorQueue(int fd, const std::string& queuePath);

// Gives up a claimed queue file: the error-queue copy first, then the file is deleted and the
// claim released. A copy that failed is written to the debug log and the file is still deleted
// (the message is final and must not be sent again; a file that will not go is remembered as
// finished, see settled_files.h). Returns the copy's result.
ErrorCopyResult GiveUpQueueFile(platform::FileClaim& claim);

enum class UnsendableMove {
    kMoved,       // renamed to its error-queue name, the reason in its [ErrorDetail]
    kDeleted,     // ErrorQRetainDays is 0: deleted instead
    kRemembered,  // ErrorQRetainDays is 0, and it could not be deleted: remembered as finished
    kFailed,      // could not be renamed (its directory refuses); `*error` holds the errno
};

// Takes the claimed queue file of a message that can never be sent out of the queue, once: its
// [ErrorDetail] section is rewritten with `retryCount` and "reason -- route" (the copy keeps it,
// unlike a copy of a message given up after attempts, so the operator reads why), then the file
// itself is renamed to its error-queue name, replacing an older copy of that name. A file that
// was not read (`readable` false: too large) gets the section appended at its end instead, so
// nothing of it is read. The claim is released in every case.
UnsendableMove MoveUnsendableToErrorQueue(platform::FileClaim& claim, uint32_t retryCount,
                                          std::string_view reason, std::string_view route,
                                          bool readable, int* error);

}  // namespace msgrelay
