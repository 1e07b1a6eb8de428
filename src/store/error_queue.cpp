/*
 * Maps a queue file's path to its ".ERR" error-queue name, and reads ErrorQRetainDays to decide
 * whether error copies are kept. A message can reach the error queue in two ways. GiveUpQueueFile
 * writes a separate copy of the claimed file's content, then removes the queue file.
 * MoveUnsendableToErrorQueue first records the reason in the claimed file itself, then renames
 * that file. Both need a claim from the caller, and both end with the claim released.
 */
#include "store/error_queue.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "store/retry_error_detail.h"
#include "store/setting_keys.h"
#include "store/settled_files.h"
#include "store/store_time.h"

namespace msgrelay {

std::string ErrorQueuePath(std::string_view queuePath) {
    const size_t slash = queuePath.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = queuePath.rfind('.');
    // The dot counts only inside the last path component, so a dot in a directory name is kept:
    // "Q/a.b/NAME" gives "Q/a.b/NAME.ERR", while "Q/dir/NAME.req" gives "Q/dir/NAME.ERR".
    if (dot != std::string_view::npos && dot >= nameStart) {
        queuePath = queuePath.substr(0, dot);
    }
    return std::string(queuePath) + ".ERR";
}

bool ErrorQueueCopyWanted() {
    const std::string days = GatewaySetting(StoreKey("ErrorQRetainDays"));
    // Copies are off only when the value starts with '0' and parses as 0: "0" and "00" turn them
    // off, while an empty value or " 0" (leading space) keeps them on.
    return !(!days.empty() && days.front() == '0' && ParseNumberSetting(days) == 0);
}

ErrorCopyResult CopyToErrorQueue(int fd, const std::string& queuePath) {
    if (!ErrorQueueCopyWanted()) {
        return ErrorCopyResult::kNotWanted;
    }
    const std::string copyPath = ErrorQueuePath(queuePath);
    // The comparison ignores case, so "NAME.err" counts as already carrying the error-queue name
    // "NAME.ERR".
    if (strcasecmp(copyPath.c_str(), queuePath.c_str()) == 0) {
        // The file is itself named like an error copy; writing the copy would replace it.
        DebugLogF("CopyToErrorQueue", "No copy of %s: it already has the error-queue name",
                  queuePath.c_str());
        return ErrorCopyResult::kFailed;
    }
    const std::optional<std::string> content = ReadWholeOpenFile(fd);
    if (!content) {
        DebugLogF("CopyToErrorQueue", "Error %d reading %s", errno, queuePath.c_str());
        return ErrorCopyResult::kFailed;
    }
    // What is written is MessagePart of the read content, not the raw file text.
    if (const int error = platform::ReplaceFileAtomically(copyPath, MessagePart(*content));
        error != 0) {
        DebugLogF("CopyToErrorQueue", "Error %d writing %s", error, copyPath.c_str());
        return ErrorCopyResult::kFailed;
    }
    return ErrorCopyResult::kWritten;
}

ErrorCopyResult GiveUpQueueFile(platform::FileClaim& claim) {
    if (!claim.Valid()) {
        return ErrorCopyResult::kFailed;
    }
    const std::string path = claim.Path();
    const ErrorCopyResult copy = CopyToErrorQueue(claim.Fd(), path);
    // kNotWanted is not logged here; only a copy that was wanted and failed is.
    if (copy == ErrorCopyResult::kFailed) {
        DebugLogF("GiveUpQueueFile", "%s deleted without an error-queue copy", path.c_str());
    }
    // Removal runs whatever the copy result was, including kFailed, so the message is final either
    // way.
    RemoveFinishedQueueFile(claim, "given up");
    return copy;
}

UnsendableMove MoveUnsendableToErrorQueue(platform::FileClaim& claim, uint32_t retryCount,
                                          std::string_view reason, std::string_view route,
                                          bool readable, int* error) {
    *error = 0;
    const int fd = claim.Fd();
    bool recorded = false;
    // A file that was read gets its detail through RecordFailedAttempt. An unread file gets a CR
    // LF and a new detail section written with pwrite at its current end. That append counts as
    // recorded only when every byte is written. An fstat failure leaves recorded false.
    if (readable) {
        recorded = RecordFailedAttempt(fd, retryCount, reason, route);
    } else if (struct stat st {}; ::fstat(fd, &st) == 0) {
        const std::string section =
            "\r\n" + FormatErrorDetail(retryCount, LocalNow(), reason, route);
        recorded = ::pwrite(fd, section.data(), section.size(), st.st_size) ==
                   static_cast<ssize_t>(section.size());
    }
    // Failing to record the reason is only logged; the file is still deleted or moved.
    if (!recorded) {
        DebugLogF("MoveUnsendableToErrorQueue", "Error %d writing the reason into %s", errno,
                  claim.Path().c_str());
    }
    if (!ErrorQueueCopyWanted()) {
        // With copies off, the file is deleted through the settled-file path, and any outcome
        // other than kDeleted is reported as kRemembered.
        return RemoveFinishedQueueFile(claim, "refused") == FinishResult::kDeleted
                   ? UnsendableMove::kDeleted
                   : UnsendableMove::kRemembered;
    }
    // Renamed while still claimed, so no other thread can take it up in between.
    const std::string copyPath = ErrorQueuePath(claim.Path());
    if (::rename(claim.Path().c_str(), copyPath.c_str()) != 0) {
        *error = errno;
        claim.Release();
        return UnsendableMove::kFailed;
    }
    claim.Release();
    return UnsendableMove::kMoved;
}

}  // namespace msgrelay
