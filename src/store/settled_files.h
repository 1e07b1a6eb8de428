// Queue files that are still there but must not be taken up again.
//
// Two kinds, both known by path and by identity (device, inode, size and modification time), so
// a new file written later under the same name is a new message:
//  - finished: the gateway is done with the message (the SMSC accepted it, or it was given up
//    and copied to the error queue) but the file could not be deleted, because its directory is
//    read-only, immutable or another account's. Taking it up again would submit a message the
//    SMSC already has, on every pass. Finished files are also written to FINISHED.DAT in the
//    private data directory, so a restart honours them. Every later look at one tries the
//    deletion again, so the file goes (and is forgotten) as soon as its directory allows it.
//  - unprocessable: a file that cannot be opened, read or moved to the error queue, or whose
//    handling threw. It is skipped by name for the life of the process, until its status
//    changes (a chmod or chattr touches its status-change time, so it is looked at once more).
// Each file is reported once, when it is first remembered; the caller raises the alert.
//
// Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace msgrelay {

struct QueueFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // modification time
    int64_t changedNs = 0;   // status-change time; only unprocessable files are judged by it

    // Same file with the same content.
    bool SameContent(const QueueFileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }
};

// The identity of an open file, or of a path without following a link; nullopt when missing.
std::optional<QueueFileIdentity> IdentityOfOpenFile(int fd);
std::optional<QueueFileIdentity> IdentityOfPath(const std::string& path);

// True when `path` is a remembered file that is still there unchanged: leave it alone. A
// finished file is deleted again first; when that now works it is forgotten (and true is still
// returned: there is nothing left to take up). A remembered path that now names another file,
// or nothing, is forgotten and gives false.
bool IsSettledQueueFile(const std::string& path);

enum class FinishResult {
    kDeleted,     // the file is gone
    kRemembered,  // could not be deleted: remembered as finished, logged; raise the alert
};

// Deletes the claimed queue file of a message the gateway is done with (`outcome` says how, for
// the log: "sent", "given up"), releasing the claim. A file that will not go is remembered as
// finished and logged once under "RemoveFinishedQueueFile" with the error.
FinishResult RemoveFinishedQueueFile(platform::FileClaim& claim, std::string_view outcome);

// Remembers `path` as unprocessable for `reason` and writes the reason to the debug log under
// `source`. True the first time (report it), false when it was already remembered.
bool RememberUnprocessable(const std::string& path, std::string_view reason, const char* source);

// Forgets everything and reads FINISHED.DAT again at the next call: tests that start over.
void ResetSettledQueueFilesForTesting();

}  // namespace msgrelay
