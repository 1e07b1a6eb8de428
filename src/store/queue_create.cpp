/*
 * Creates queue and spool files under freshly generated names, writes segment files under names
 * derived from their inputs, and opens queue files for sending. The queue and spool creators
 * differ only in the name generator they hand to CreateUnderFreshName. That function retries on
 * name clashes and on brief resource failures, and creates missing directories once. Claiming is a
 * single ClaimFile call with read-write access.
 */
#include "store/queue_create.h"

#include <fcntl.h>

#include <cerrno>
#include <functional>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/settings.h"
#include "store/queue_names.h"

namespace msgrelay {
namespace {

std::string JoinPath(const std::string& directory, const std::string& name) {
    // An empty directory gives the bare name.
    if (directory.empty() || directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// Failures a fresh name (or a second try) can cure: the name was taken, or the system was
// briefly short of resources.
bool IsWorthAnotherName(int error) {
    return error == EEXIST || error == EAGAIN || error == ENOMEM || error == ENOBUFS ||
           error == EINTR;
}

// Creates a new file under the first free name `freshName` gives. The directory levels are
// created once, when an attempt finds the directory missing, and that name is tried again.
bool CreateUnderFreshName(const char* source, const std::string& directory,
                          std::string_view content, std::string* outPath,
                          const std::function<std::string()>& freshName) {
    std::string name;
    bool directoriesCreated = false;
    bool sameNameAgain = false;
    int error = 0;
    // The retry after creating directories also uses up one of the kCreateAttempts attempts.
    for (unsigned attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (!sameNameAgain) {
            name = freshName();
        }
        sameNameAgain = false;
        // A generated name that is unsafe as a path component ends creation at once, without
        // trying another.
        if (!IsSafePathComponent(name)) {
            DebugLogF(source, "Invalid file name %s", name.c_str());
            return false;
        }
        error = platform::CreateFileAtomically(directory, name, content);
        if (error == 0) {
            *outPath = JoinPath(directory, name);
            return true;
        }
        // A second ENOENT is not retried, because IsWorthAnotherName rejects it and the loop
        // breaks.
        if (error == ENOENT && !directoriesCreated) {
            directoriesCreated = true;
            platform::CreateDirectories(directory);
            sameNameAgain = true;
        } else if (!IsWorthAnotherName(error)) {
            break;
        }
    }
    // `error` holds the last attempt's failure, which is the one logged.
    DebugLogF(source, "Error %d creating a file in %s", error, directory.c_str());
    return false;
}

}  // namespace

bool CreateQueueFile(const std::string& directory, std::string_view extension,
                     std::string_view content, std::string* outPath, UniqueIdGenerator& ids) {
    // The settings snapshot is taken once, so every name tried in one call uses the same
    // MessageIDPrefix.
    const auto settings = Settings();
    return CreateUnderFreshName("CreateQueueFile", directory, content, outPath, [&] {
        return QueueFileName(settings->messageIdPrefix, ids.Next(), extension);
    });
}

bool CreateSpoolFile(const std::string& directory, std::string_view extension,
                     std::string_view content, std::string* outPath, UniqueIdGenerator& ids) {
    return CreateUnderFreshName("CreateSpoolFile", directory, content, outPath,
                                [&] { return SpoolFileName(ids.NextSpoolValue(), extension); });
}

bool CreateSegmentFile(const std::string& directory, std::string_view recipient, uint32_t reference,
                       unsigned count, unsigned number, std::string_view extension,
                       std::string_view content, std::string* outPath) {
    // The name depends only on the arguments, so there is no fresh-name loop; an existing file of
    // that name is replaced.
    const std::string name = SegmentFileName(Settings()->messageIdPrefix, recipient, reference,
                                             count, number, extension);
    if (!IsSafePathComponent(name)) {
        DebugLogF("CreateSegmentFile", "Invalid file name %s", name.c_str());
        return false;
    }
    const std::string path = JoinPath(directory, name);
    int error = platform::ReplaceFileAtomically(path, content);
    // After the directories are created, the write is retried exactly once.
    if (error == ENOENT) {
        platform::CreateDirectories(directory);
        error = platform::ReplaceFileAtomically(path, content);
    }
    if (error != 0) {
        DebugLogF("CreateSegmentFile", "Error %d creating %s", error, path.c_str());
        return false;
    }
    *outPath = path;
    return true;
}

platform::FileClaim ClaimQueueFile(const std::string& path) {
    return platform::ClaimFile(path, O_RDWR);
}

}  // namespace msgrelay
