// Hidden temporaries left behind by writers that died: how they are named, and their removal.
//
// Every writer of the platform layer writes under ".<name>.<16 hex>.tmp" and renames the file
// into place, holding an exclusive flock on it from its creation until after the rename. A
// temporary that still exists, that nobody holds and that was written before this process
// started can only be the remains of a process killed while writing: the data it held was
// never visible under its real name, so nothing is lost by deleting it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/files.h"

namespace msgrelay::platform {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTagDigits = 16;

int64_t NowNs() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const int64_t processStartNs = NowNs();

struct DirCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

std::string JoinPath(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Deletes `path` when it is a regular file nobody holds, written before `beforeNs`. The lock is
// taken first and the path checked to still name the locked file, so a writer that just created
// it (and locks it next) can at worst find its temporary gone and report the failure.
bool RemoveIfStale(int dirFd, const std::string& name, int64_t beforeNs) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
        return false;
    }
    const int64_t written = static_cast<int64_t>(held.st_mtim.tv_sec) * 1000000000 +
                            held.st_mtim.tv_nsec;
    return written < beforeNs && ::unlinkat(dirFd, name.c_str(), 0) == 0;
}

void Sweep(const std::string& dir, int64_t beforeNs, int depth, std::vector<std::string>* removed) {
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    std::unique_ptr<DIR, DirCloser> stream(::fdopendir(dirFd));
    if (!stream) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (IsWriterTempName(name)) {
            if (RemoveIfStale(dirFd, name, beforeNs)) {
                removed->push_back(JoinPath(dir, name));
            }
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode)) {
                type = DT_DIR;
            }
        }
        if (type == DT_DIR && depth > 0) {
            subdirectories.push_back(name);
        }
    }
    stream.reset();
    for (const std::string& sub : subdirectories) {
        Sweep(JoinPath(dir, sub), beforeNs, depth - 1, removed);
    }
}

}  // namespace

bool IsWriterTempName(std::string_view name) {
    // "." + at least one character of the name + "." + the tag + ".tmp"
    constexpr size_t kShortest = 1 + 1 + 1 + kTagDigits + kTempSuffix.size();
    if (name.size() < kShortest || name.front() != '.' ||
        name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
        return false;
    }
    const size_t tagStart = name.size() - kTempSuffix.size() - kTagDigits;
    if (name[tagStart - 1] != '.') {
        return false;
    }
    for (size_t i = tagStart; i < tagStart + kTagDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> RemoveStaleWriterTemps(const std::string& dir, int64_t writtenBeforeNs,
                                                int depth) {
    std::vector<std::string> removed;
    Sweep(dir, writtenBeforeNs, depth, &removed);
    return removed;
}

int64_t ProcessStartNs() {
    return processStartNs;
}

}  // namespace msgrelay::platform
