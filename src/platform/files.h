// File primitives with the guarantees the queue relies on.
//
// The gateway's queues are directories of files shared by many threads and, on a shared
// volume, by several processes. Three guarantees carry the design:
//  - a reader never sees a half-written file: new files are written as an unnamed file of the
//    directory and linked into place when complete, or, where the file system cannot, under a
//    hidden name (leading ".", which every scan skips) and renamed into place; neither ever
//    replaces anything;
//  - a claim on a queue file is exclusive between threads and processes (flock on its own open
//    file description) and never succeeds on a file that was deleted or replaced meanwhile;
//  - names are created as written but looked up and matched without regard to case, so
//    "*.REQ" finds "x.req" and "SMPPData" finds "SMPPDATA".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace msgrelay::platform {

// Modes of everything the gateway creates (its umask is 027): other accounts get nothing.
inline constexpr mode_t kFileMode = 0640;
inline constexpr mode_t kPrivateFileMode = 0600;  // files holding credentials
inline constexpr mode_t kDirectoryMode = 0750;

// Creates `dir`/`name` holding `data`, complete or not at all. The data is written to an
// unnamed file of `dir` (O_TMPFILE) and linked under `name`, or, where the file system has no
// unnamed files, to a hidden temporary file renamed with RENAME_NOREPLACE. With `durable` the
// file is fsync'd before it gets its name and the directory after. Returns 0, EEXIST when `name` already exists
// (nothing is replaced), or another errno value; on failure no file is left behind.
int CreateFileAtomically(const std::string& dir, const std::string& name, std::string_view data,
                         mode_t mode = kFileMode, bool durable = false);

// Replaces the whole content of `path` (creating it when missing) so that readers see the old
// or the new content, never a mix: hidden temporary, then rename over. Keeps `mode` on the new
// file. Returns 0 or an errno value.
int ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode = kFileMode);

// Moves a file without ever replacing an existing target (EEXIST then). Across file systems the
// file is copied, fsync'd, renamed into place and the source unlinked. Returns 0 or an errno.
int MoveFileNoReplace(const std::string& from, const std::string& to);

// Reads a whole file. nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Creates `path` and every missing parent with kDirectoryMode. True when the directory exists
// afterwards.
bool CreateDirectories(const std::string& path);

// Creation ("birth") time of a file in seconds since the epoch, from statx when the file system
// records it, else the modification time. nullopt when the file is missing.
std::optional<int64_t> FileCreationTime(const std::string& path);
std::optional<int64_t> FileModificationTime(const std::string& path);

// Case-insensitive wildcard match of a file name: "*" any run of characters (also empty), "?"
// exactly one character. ASCII letters compare without regard to case. The pattern "*.*" means
// every name, dotted or not; an empty pattern matches only the empty name.
bool MatchFileName(std::string_view pattern, std::string_view name);

// Finds the entry of `dir` whose name equals `name` without regard to case. Prefers the exact
// spelling when it exists. Returns the name as stored in the directory, or nullopt.
std::optional<std::string> FindNameNoCase(const std::string& dir, std::string_view name);

enum class EntryKind { kFiles, kDirectories, kAll };

// Entries of `dir` matching `pattern` (MatchFileName), sorted by name (byte order), so a queue
// scan stays close to first-in first-out. Hidden entries (leading ".") are never listed: they
// are files still being written. Symbolic links are never listed either, whatever they point
// to: a walk of the queue or of a data directory must not reach outside it (a link to a file
// would be sent, rewritten or deleted there; a link to a directory would be walked). Each link
// that matches the pattern is handed to the skipped-link reporter instead. An unreadable
// directory gives an empty list.
std::vector<std::string> ListDirectory(const std::string& dir, std::string_view pattern,
                                       EntryKind kind = EntryKind::kFiles);

// Called with the path ("dir/name") of every symbolic link ListDirectory passes over, on the
// thread that lists. Set once at start-up; none by default.
using SkippedLinkReporter = void (*)(const std::string& path);
void SetSkippedLinkReporter(SkippedLinkReporter reporter);

// True for the names the writers above give their hidden temporaries:
// "." + name + "." + 16 lower-case hexadecimal digits + ".tmp".
bool IsWriterTempName(std::string_view name);

// Deletes the hidden temporaries a writer left behind when its process died between creating
// and renaming them, in `dir` and the directories below it (at most `depth` levels, links never
// followed). Only names IsWriterTempName accepts, only regular files, only those no writer holds
// (a live writer keeps its lock until its rename) and only those last written before
// `writtenBeforeNs` (nanoseconds since the epoch; the start of this process, so that nothing a
// writer of this process made can qualify). Returns the paths deleted.
std::vector<std::string> RemoveStaleWriterTemps(const std::string& dir, int64_t writtenBeforeNs,
                                                int depth = 4);

// When this process started (the platform layer's static initialisation), in nanoseconds since
// the epoch.
int64_t ProcessStartNs();

// Exclusive possession of an existing file, e.g. a queue file being sent. Released (not
// deleted) when destroyed.
class FileClaim {
public:
    FileClaim() = default;
    FileClaim(FileClaim&&) noexcept = default;
    FileClaim& operator=(FileClaim&&) noexcept = default;

    bool Valid() const noexcept { return fd_.Valid(); }
    int Fd() const noexcept { return fd_.Get(); }
    const std::string& Path() const noexcept { return path_; }  // also of a failed ClaimFile
    // The file's own name: Path() after its last "/".
    std::string_view Name() const noexcept {
        const size_t slash = path_.rfind('/');
        return slash == std::string::npos ? std::string_view(path_)
                                          : std::string_view(path_).substr(slash + 1);
    }
    // Why a claim failed: the errno of the open (ENOENT gone, EACCES or EPERM not ours to
    // write, ELOOP a symbolic link, ...), EWOULDBLOCK when another holder has it, ESTALE when
    // the file was deleted or replaced meanwhile. 0 for a valid claim.
    int Error() const noexcept { return error_; }

    // Deletes the file while still holding it, so no other claimant can slip in between, then
    // releases the claim. Returns 0 or an errno value.
    int Remove();
    void Release() { fd_.Reset(); }

private:
    friend FileClaim ClaimOpenedFile(UniqueFd fd, const std::string& path);
    friend FileClaim ClaimFile(const std::string& path, int openFlags);
    UniqueFd fd_;
    std::string path_;
    int error_ = 0;
};

// Opens `path` (never creating it, never through a symbolic link: O_NOFOLLOW) and takes an
// exclusive flock without waiting. Fails (invalid claim) when the file is missing, is a link,
// is held by another thread or process, or was unlinked or replaced between the open and the
// lock. `openFlags` is O_RDONLY or O_RDWR; O_CLOEXEC and O_NOFOLLOW are added.
FileClaim ClaimFile(const std::string& path, int openFlags);

// The second half of ClaimFile, for a descriptor the caller opened on `path` itself: takes the
// flock without waiting and checks that `path` still names that file. Consumes `fd`.
FileClaim ClaimOpenedFile(UniqueFd fd, const std::string& path);

// A lock file ("*.LCK") held for the life of its holder: a route thread, a long message.
// On Linux unlink always succeeds, so presence proves nothing: the holder keeps an exclusive
// flock, a prober tries a non-blocking one, and only a holder may delete the file.
class LockFile {
public:
    LockFile() = default;
    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;
    ~LockFile() = default;  // releases the lock, leaves the file

    // Creates `path` when missing (parents included) and takes the lock without waiting. Retries
    // when the file was replaced between open and lock. Invalid when another holder has it.
    static LockFile TryAcquire(const std::string& path);

    bool Held() const noexcept { return fd_.Valid(); }
    int Fd() const noexcept { return fd_.Get(); }
    const std::string& Path() const noexcept { return path_; }

    // Deletes the lock file and releases the lock.
    void Remove();
    void Release() { fd_.Reset(); }

private:
    UniqueFd fd_;
    std::string path_;
};

// True when some holder (this process or another) has the lock file at `path` locked.
bool IsLockHeld(const std::string& path);

}  // namespace msgrelay::platform
