// Whole-file operations: atomic creation and replacement, moves that never replace, reading,
// directories and time stamps. Names and locks live in file_names.cpp and file_locks.cpp.
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace msgrelay::platform {

namespace {

constexpr int kTempNameAttempts = 8;
constexpr size_t kCopyBufferSize = 64 * 1024;

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Splits "a/b/c" into "a/" and "c"; a bare name has the directory "".
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir->clear();
        *name = path;
    } else {
        *dir = path.substr(0, slash + 1);
        *name = path.substr(slash + 1);
    }
}

int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

uint64_t RandomTag() {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) {
        return value;
    }
    // Uniqueness, not secrecy, is what matters here: O_EXCL catches the rare collision.
    static std::atomic<uint64_t> counter{0};
    return (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
           reinterpret_cast<uintptr_t>(&value);
}

// A hidden temporary file beside `name` in `dir`: ".<name>.<random>.tmp", created exclusively.
// Scans skip it because of the leading dot. The writer holds an exclusive flock on it for as
// long as it exists under that name, which tells the start-up clean-up that it is not stale.
UniqueFd CreateHiddenTemp(const std::string& dir, const std::string& name, mode_t mode,
                          std::string* tempPath, int* error) {
    // Long names are cut so the temporary name stays within NAME_MAX.
    constexpr size_t kDecoration = 1 + 1 + 16 + 4;  // ".", ".", the tag, ".tmp"
    const std::string base = name.substr(0, NAME_MAX - kDecoration);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        char tag[17];
        snprintf(tag, sizeof tag, "%016" PRIx64, RandomTag());
        *tempPath = JoinPath(dir, "." + base + "." + tag + ".tmp");
        UniqueFd fd(::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Valid()) {
            ::flock(fd.Get(), LOCK_EX | LOCK_NB);  // a file this new has no other holder
            *error = 0;
            return fd;
        }
        *error = errno;
        if (*error != EEXIST) {
            break;
        }
    }
    tempPath->clear();
    return UniqueFd();
}

int FsyncDirectory(const std::string& dir) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno;
    }
    return ::fsync(fd.Get()) == 0 ? 0 : errno;
}

// renameat2(RENAME_NOREPLACE). A file system without the flag (EINVAL) gets link + unlink,
// which refuses an existing target just the same.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                static_cast<unsigned>(RENAME_NOREPLACE)) == 0) {
        return 0;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

// Writes `data` to a fresh hidden temporary in `dir` with exactly `mode` (whatever the umask)
// and returns its path and its descriptor, which keeps the writer's lock: the caller renames
// the file into place (or removes it) before it lets the descriptor go.
int WriteHiddenTemp(const std::string& dir, const std::string& name, std::string_view data,
                    mode_t mode, bool sync, std::string* tempPath, UniqueFd* held) {
    int error = 0;
    UniqueFd fd = CreateHiddenTemp(dir, name, mode, tempPath, &error);
    if (!fd.Valid()) {
        return error;
    }
    error = WriteAll(fd.Get(), data.data(), data.size());
    if (error == 0 && ::fchmod(fd.Get(), mode) != 0) {
        error = errno;
    }
    if (error == 0 && sync && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        *held = std::move(fd);
        return 0;
    }
    ::unlink(tempPath->c_str());
    tempPath->clear();
    return error;
}

int CopyAll(int from, int to) {
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (const int error = WriteAll(to, buffer.data(), static_cast<size_t>(got)); error != 0) {
            return error;
        }
    }
}

// The cross-file-system half of MoveFileNoReplace: the copy becomes visible under `to` only when
// complete and durable, and the source goes only after that.
int CopyMoveNoReplace(const std::string& from, const std::string& to) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid()) {
        return errno;
    }
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EISDIR;  // directories are never moved across file systems here
    }
    std::string dir;
    std::string name;
    SplitPath(to, &dir, &name);
    const mode_t mode = st.st_mode & 0777;
    std::string tempPath;
    int error = 0;
    UniqueFd target = CreateHiddenTemp(dir, name, mode, &tempPath, &error);
    if (!target.Valid()) {
        return error;
    }
    error = CopyAll(source.Get(), target.Get());
    if (error == 0 && ::fchmod(target.Get(), mode) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(target.Get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = RenameNoReplace(tempPath, to);
    }
    if (error != 0) {
        ::unlink(tempPath.c_str());
        return error;
    }
    target.Reset();
    FsyncDirectory(dir);
    // Should the source refuse to go, the copy stays and the caller hears why.
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

// Where the file system allows it, a new file is written as an unnamed inode of `dir`
// (O_TMPFILE) and linked under its name once complete: linkat refuses an existing name just as
// RENAME_NOREPLACE does, and the directory changes once instead of three times (temporary name
// in, rename, out). A crash leaves nothing behind to clean up. Returns -1 when the file system
// (or a missing /proc) cannot do it, so the caller takes the hidden-name path; else 0 or an
// errno value, with nothing left behind on failure.
int CreateByLinkingUnnamed(const std::string& dir, const std::string& name, std::string_view data,
                           mode_t mode, bool durable) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!fd.Valid()) {
        const int error = errno;
        // EISDIR: a kernel that predates O_TMPFILE reads it as O_DIRECTORY.
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? -1 : error;
    }
    int error = WriteAll(fd.Get(), data.data(), data.size());
    if (error == 0 && ::fchmod(fd.Get(), mode) != 0) {
        error = errno;
    }
    if (error == 0 && durable && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    if (error != 0) {
        return error;
    }
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd.Get());
    if (::linkat(AT_FDCWD, self, AT_FDCWD, JoinPath(dir, name).c_str(), AT_SYMLINK_FOLLOW) != 0) {
        error = errno;
        // Without /proc the unnamed file cannot be named: the other path still can.
        return error == ENOENT && !PathExists("/proc/self/fd") ? -1 : error;
    }
    return 0;
}

}  // namespace

int CreateFileAtomically(const std::string& dir, const std::string& name, std::string_view data,
                         mode_t mode, bool durable) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return EINVAL;
    }
    if (const int error = CreateByLinkingUnnamed(dir, name, data, mode, durable); error >= 0) {
        return error != 0 || !durable ? error : FsyncDirectory(dir);
    }
    std::string tempPath;
    UniqueFd held;
    if (const int error = WriteHiddenTemp(dir, name, data, mode, durable, &tempPath, &held);
        error != 0) {
        return error;
    }
    if (const int error = RenameNoReplace(tempPath, JoinPath(dir, name)); error != 0) {
        ::unlink(tempPath.c_str());
        return error;
    }
    // The directory entry itself becomes durable only with the directory's own fsync.
    return durable ? FsyncDirectory(dir) : 0;
}

int ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    std::string dir;
    std::string name;
    SplitPath(path, &dir, &name);
    if (name.empty()) {
        return EINVAL;
    }
    std::string tempPath;
    UniqueFd held;
    if (const int error = WriteHiddenTemp(dir, name, data, mode, false, &tempPath, &held);
        error != 0) {
        return error;
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return error;
    }
    return 0;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
    const int error = RenameNoReplace(from, to);
    if (error != EXDEV) {
        return error;
    }
    // Across file systems the target may already exist even though no rename could tell us.
    if (PathExists(to)) {
        return EEXIST;
    }
    return CopyMoveNoReplace(from, to);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return std::nullopt;
    }
    std::string content;
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        content.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Each prefix ending before a "/" is a parent; the whole path comes last.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' &&
            ::mkdir(prefix.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    return IsDirectory(path);
}

std::optional<int64_t> FileCreationTime(const std::string& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        if ((stx.stx_mask & STATX_BTIME) != 0) {
            return static_cast<int64_t>(stx.stx_btime.tv_sec);
        }
        return static_cast<int64_t>(stx.stx_mtime.tv_sec);
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    return FileModificationTime(path);
}

std::optional<int64_t> FileModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace msgrelay::platform
