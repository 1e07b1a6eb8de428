// Claims on queue files and lock files: exclusive flocks whose holder is checked to hold the
// file the path names now, not one that was deleted or replaced while it waited.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace msgrelay::platform {

namespace {

constexpr int kLockFileAttempts = 5;

// True when `path` names the very file open on `fd` and that file still has a name. Without
// `followLinks` a path that became a symbolic link meanwhile names the link, never the file
// behind it.
bool PathNamesOpenFile(int fd, const std::string& path, bool followLinks) {
    struct stat held {};
    struct stat named {};
    const int namedResult =
        followLinks ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
    if (::fstat(fd, &held) != 0 || namedResult != 0) {
        return false;
    }
    return held.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool TryLockExclusive(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string ParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

FileClaim ClaimOpenedFile(UniqueFd fd, const std::string& path) {
    FileClaim claim;
    if (!fd.Valid()) {
        claim.error_ = EBADF;
        return claim;
    }
    if (!TryLockExclusive(fd.Get())) {
        claim.error_ = errno;
        return claim;
    }
    // A file unlinked or replaced before the lock came through belongs to nobody now: whoever
    // held it has finished with it, and the file under `path` (if any) needs a claim of its own.
    if (!PathNamesOpenFile(fd.Get(), path, false)) {
        claim.error_ = ESTALE;
        return claim;
    }
    claim.fd_ = std::move(fd);
    claim.path_ = path;
    return claim;
}

FileClaim ClaimFile(const std::string& path, int openFlags) {
    const int flags = (openFlags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.Valid()) {
        FileClaim failed;
        failed.error_ = errno;
        failed.path_ = path;
        return failed;
    }
    FileClaim claim = ClaimOpenedFile(std::move(fd), path);
    claim.path_ = path;
    return claim;
}

int FileClaim::Remove() {
    if (!fd_.Valid()) {
        return EBADF;
    }
    const int error = ::unlink(path_.c_str()) == 0 ? 0 : errno;
    fd_.Reset();
    return error;
}

LockFile LockFile::TryAcquire(const std::string& path) {
    LockFile lock;
    const std::string parent = ParentDirectory(path);
    if (!parent.empty() && !CreateDirectories(parent)) {
        return lock;
    }
    for (int attempt = 0; attempt < kLockFileAttempts; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
        if (!fd.Valid() || !TryLockExclusive(fd.Get())) {
            return lock;
        }
        // The previous holder may have removed the file between our open and our lock; the
        // lock then guards nothing, so start again on whatever file the path names now.
        if (PathNamesOpenFile(fd.Get(), path, true)) {
            lock.fd_ = std::move(fd);
            lock.path_ = path;
            return lock;
        }
    }
    return lock;
}

void LockFile::Remove() {
    if (!fd_.Valid()) {
        return;  // only a holder may delete a lock file
    }
    ::unlink(path_.c_str());
    fd_.Reset();
}

bool IsLockHeld(const std::string& path) {
    // A missing or unreadable file counts as free: there is nothing to probe.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    if (TryLockExclusive(fd.Get())) {
        ::flock(fd.Get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace msgrelay::platform
