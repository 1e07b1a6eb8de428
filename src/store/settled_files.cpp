/*
 * Remembers queue files that still exist but must be left alone: finished ones that could not be
 * deleted, and unprocessable ones. All state lives in one process-wide Settled guarded by its
 * mutex; LoadLocked reads FINISHED.DAT once, on the first locked call, and SaveFinishedLocked
 * rewrites the whole list after each change to a finished entry. IsSettledQueueFile is the check
 * made on each pass; RemoveFinishedQueueFile and RememberUnprocessable add entries, and
 * ForgetLocked drops those whose file changed or went. Unprocessable entries are never written to
 * disk, so they last only for the process.
 */
#include "store/settled_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/debug_log.h"
#include "core/directories.h"

namespace msgrelay {
namespace {

constexpr char kFinishedFileName[] = "FINISHED.DAT";

enum class Kind { kFinished, kUnprocessable };

struct Entry {
    Kind kind;
    QueueFileIdentity identity;
};

// The remembered files, owned here. `loaded` and `count` (entries.size()) are also kept outside
// the lock, so that a pass over an ordinary queue, with nothing remembered, takes no lock.
struct Settled {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;  // guarded by mutex
    std::atomic<bool> loaded{false};                 // written under mutex
    std::atomic<size_t> count{0};                    // written under mutex
};

Settled& Shared() {
    // A function-local static, built once on first use by whichever thread calls first.
    static Settled settled;
    return settled;
}

int64_t Nanoseconds(const timespec& t) {
    // Example: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QueueFileIdentity FromStat(const struct stat& st) {
    QueueFileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.modifiedNs = Nanoseconds(st.st_mtim);
    id.changedNs = Nanoseconds(st.st_ctim);
    return id;
}

std::string FinishedListPath() {
    return PrivateDataDirectory() + kFinishedFileName;
}

// One line per finished file: device, inode, size, modification time (ns) and the path, which
// runs to the end of the line. A path holding CR or LF cannot be written and stays in memory.
bool WritableInList(const std::string& path) {
    return path.find_first_of("\r\n") == std::string::npos;
}

void SaveFinishedLocked(Settled& settled) {
    std::string text;
    for (const auto& [path, entry] : settled.entries) {
        if (entry.kind != Kind::kFinished || !WritableInList(path)) {
            continue;
        }
        // 96 bytes hold four numbers of up to 20 characters each, their four spaces and the
        // terminator.
        char head[96];
        std::snprintf(head, sizeof head, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " ",
                      entry.identity.device, entry.identity.inode, entry.identity.size,
                      entry.identity.modifiedNs);
        // LoadLocked splits at either CR or LF and skips the empty piece between them.
        text += head + path + "\r\n";
    }
    const std::string listPath = FinishedListPath();
    // With no writable finished entry left, the list file is removed rather than kept empty.
    if (text.empty()) {
        if (::unlink(listPath.c_str()) != 0 && errno != ENOENT) {
            DebugLogF("RemoveFinishedQueueFile", "Error %d deleting %s", errno, listPath.c_str());
        }
        return;
    }
    // The entries stay in memory even when the write fails, so this run still skips them.
    if (const int error = platform::ReplaceFileAtomically(listPath, text); error != 0) {
        DebugLogF("RemoveFinishedQueueFile", "Error %d writing %s: finished files are kept in "
                  "memory only", error, listPath.c_str());
    }
}

// Reads the finished files of an earlier run; those no longer there unchanged are dropped.
void LoadLocked(Settled& settled) {
    if (settled.loaded.load()) {
        return;
    }
    // Marked loaded before reading, so a missing or unreadable list is not tried again on every
    // call.
    settled.loaded.store(true);
    const std::optional<std::string> text = platform::ReadWholeFile(FinishedListPath());
    if (!text) {
        return;
    }
    bool dropped = false;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text->size();
        }
        const std::string line = text->substr(start, end - start);
        // end + 1 passes over one CR or LF; the empty piece between a CR and its LF is skipped
        // below.
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        QueueFileIdentity id;
        int pathAt = 0;
        // %n records where the path begins and does not count toward the return value. The
        // trailing space in the format also consumes leading spaces, so a stored path cannot begin
        // with whitespace. A line with fewer than four numbers, or with nothing after them, is
        // dropped.
        if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %n",
                        &id.device, &id.inode, &id.size, &id.modifiedNs, &pathAt) < 4 ||
            pathAt <= 0 || static_cast<size_t>(pathAt) >= line.size()) {
            dropped = true;
            continue;
        }
        const std::string path = line.substr(static_cast<size_t>(pathAt));
        // The fresh identity is stored, so the entry carries the current status-change time.
        const std::optional<QueueFileIdentity> now = IdentityOfPath(path);
        if (!now || !now->SameContent(id)) {
            dropped = true;
            continue;
        }
        settled.entries[path] = Entry{Kind::kFinished, *now};
    }
    // A list that lost lines is rewritten, so dropped entries do not come back on the next start.
    settled.count.store(settled.entries.size());
    if (dropped) {
        SaveFinishedLocked(settled);
    }
}

// Forgets `path`; the list on disk follows when it held it.
void ForgetLocked(Settled& settled, const std::string& path) {
    const auto it = settled.entries.find(path);
    if (it == settled.entries.end()) {
        return;
    }
    const bool finished = it->second.kind == Kind::kFinished;
    settled.entries.erase(it);
    settled.count.store(settled.entries.size());
    // Only finished entries are on disk, so forgetting an unprocessable one needs no rewrite.
    if (finished) {
        SaveFinishedLocked(settled);
    }
}

}  // namespace

std::optional<QueueFileIdentity> IdentityOfOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

std::optional<QueueFileIdentity> IdentityOfPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

bool IsSettledQueueFile(const std::string& path) {
    Settled& settled = Shared();
    // Once loaded with nothing remembered, an ordinary file takes no lock. Before the first load
    // this check falls through, so FINISHED.DAT is read.
    if (settled.loaded.load() && settled.count.load() == 0) {
        return false;
    }
    std::lock_guard lock(settled.mutex);
    LoadLocked(settled);
    const auto it = settled.entries.find(path);
    if (it == settled.entries.end()) {
        return false;
    }
    const std::optional<QueueFileIdentity> now = IdentityOfPath(path);
    const Entry& entry = it->second;
    // Finished files are compared by content only. Unprocessable ones also need the same
    // status-change time, so a chmod or chattr gets them looked at once more.
    const bool same = now && now->SameContent(entry.identity) &&
                      (entry.kind == Kind::kFinished || now->changedNs == entry.identity.changedNs);
    if (!same) {
        ForgetLocked(settled, path);
        return false;
    }
    // A failed unlink keeps the entry for the next look; a successful one forgets it, and true is
    // still returned.
    if (entry.kind == Kind::kFinished && ::unlink(path.c_str()) == 0) {
        DebugLogF("RemoveFinishedQueueFile", "%s deleted at last", path.c_str());
        ForgetLocked(settled, path);
    }
    return true;
}

FinishResult RemoveFinishedQueueFile(platform::FileClaim& claim, std::string_view outcome) {
    const std::string path = claim.Path();
    // The identity is taken from the descriptor before removal, while the claim still holds the
    // file.
    const std::optional<QueueFileIdentity> identity =
        claim.Valid() ? IdentityOfOpenFile(claim.Fd()) : std::nullopt;
    const int error = claim.Remove();
    // When the file is gone, or there is no identity to remember it by, the result is kDeleted; a
    // nonzero error is logged first.
    if (error == 0 || error == ENOENT || !identity) {
        if (error != 0) {
            DebugLogF("RemoveFinishedQueueFile", "Error %d (%s) deleting %s", error,
                      strerror(error), path.c_str());
        }
        return FinishResult::kDeleted;
    }
    DebugLogF("RemoveFinishedQueueFile",
              "Error %d (%s) deleting %s (%.*s): the file stays, and is not taken up again",
              error, strerror(error), path.c_str(), static_cast<int>(outcome.size()),
              outcome.data());
    Settled& settled = Shared();
    std::lock_guard lock(settled.mutex);
    LoadLocked(settled);
    // Replaces any earlier entry for the path, an unprocessable one included, and the list is
    // saved at once.
    settled.entries[path] = Entry{Kind::kFinished, *identity};
    settled.count.store(settled.entries.size());
    SaveFinishedLocked(settled);
    return FinishResult::kRemembered;
}

bool RememberUnprocessable(const std::string& path, std::string_view reason, const char* source) {
    const std::optional<QueueFileIdentity> identity = IdentityOfPath(path);
    if (!identity) {
        return false;  // gone: nothing to skip
    }
    Settled& settled = Shared();
    {
        std::lock_guard lock(settled.mutex);
        LoadLocked(settled);
        // try_emplace keeps an existing entry, so a repeat call for the same path returns false
        // and logs nothing.
        const auto [it, inserted] =
            settled.entries.try_emplace(path, Entry{Kind::kUnprocessable, *identity});
        if (!inserted) {
            return false;
        }
        settled.count.store(settled.entries.size());
    }
    // Logged after the lock is released.
    DebugLogF(source, "%s: %.*s; skipped from now on", path.c_str(),
              static_cast<int>(reason.size()), reason.data());
    return true;
}

void ResetSettledQueueFilesForTesting() {
    Settled& settled = Shared();
    std::lock_guard lock(settled.mutex);
    settled.entries.clear();
    settled.count.store(0);
    settled.loaded.store(false);
}

}  // namespace msgrelay
