/*
 * Walks a queue root and its first-level subdirectories, listing one directory at a time. First
 * resets the state, records the root and pattern and lists the subdirectories once; each Next
 * hands out the next name from the current file list and lists the next directory when that list
 * runs out. Every piece of walk state lives in the iterator, so Next is meaningful only after
 * First. A subdirectory found without matching files is passed, with the injected clock's time, to
 * RemoveQueueDirectoryIfStale. The three free functions expose the same walk as bool results with
 * an out parameter.
 */
#include "store/queue_iterator.h"

#include <unistd.h>

#include <ctime>

#include "platform/files.h"

namespace msgrelay {
namespace {

// Stands for the root in directories_ and currentDirectory_, so files in the root are returned
// without a directory prefix.
constexpr char kRootName[] = ".";

int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Gives root_ a trailing '/' so that names can be appended directly; an empty path stays empty.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

// A null Clock falls back to the system time in whole seconds, while a caller such as a test can
// inject its own.
QueueIterator::QueueIterator(Clock now) : now_(now ? std::move(now) : Clock(SystemNow)) {}

std::optional<std::string> QueueIterator::First(const std::string& root, bool allSubdirectories,
                                                std::string_view pattern) {
    // Clearing first makes a repeated First start a new walk instead of appending to the
    // directories of the previous one.
    Close();
    root_ = WithSlash(root);
    pattern_ = std::string(pattern);
    directories_.push_back(kRootName);
    for (std::string& name :
         platform::ListDirectory(root_, "*", platform::EntryKind::kDirectories)) {
        // Without allSubdirectories, any name containing a '.' is skipped: "route1" is visited and
        // "route1.old" is not.
        if (allSubdirectories || name.find('.') == std::string::npos) {
            directories_.push_back(std::move(name));
        }
    }
    return Next();
}

std::optional<std::string> QueueIterator::Next() {
    // Loops because an entered directory can have no matching files; it keeps moving on until a
    // file appears or no directories remain.
    while (nextFile_ >= files_.size()) {
        if (!EnterNextDirectory()) {
            return std::nullopt;
        }
    }
    const std::string& name = files_[nextFile_++];
    if (currentDirectory_ == kRootName) {
        return name;
    }
    return currentDirectory_ + "/" + name;
}

bool QueueIterator::EnterNextDirectory() {
    files_.clear();
    nextFile_ = 0;
    if (nextDirectory_ >= directories_.size()) {
        return false;
    }
    currentDirectory_ = directories_[nextDirectory_++];
    const bool isRoot = currentDirectory_ == kRootName;
    const std::string path = isRoot ? root_ : root_ + currentDirectory_ + "/";
    files_ = platform::ListDirectory(path, pattern_, platform::EntryKind::kFiles);
    // The root is never passed for removal, even when nothing in it matches.
    if (files_.empty() && !isRoot) {
        RemoveQueueDirectoryIfStale(path, now_());
    }
    return true;
}

void QueueIterator::Close() {
    root_.clear();
    pattern_.clear();
    directories_.clear();
    nextDirectory_ = 0;
    currentDirectory_.clear();
    files_.clear();
    nextFile_ = 0;
}

void RemoveQueueDirectoryIfStale(const std::string& path, int64_t now) {
    const std::optional<int64_t> written = platform::FileModificationTime(path);
    // A directory whose time cannot be read stays. With written = 100, now = 161 gives 61 > 60 and
    // the directory is removed, while now = 160 keeps it.
    if (written && now - *written > kStaleQueueDirectorySeconds) {
        ::rmdir(path.c_str());  // refused while anything is left inside: that is fine
    }
}

bool FirstQueueFile(QueueIterator* iterator, const std::string& root, bool allSubdirectories,
                    std::string_view pattern, std::string* relativePath) {
    auto found = iterator->First(root, allSubdirectories, pattern);
    if (found) {
        *relativePath = std::move(*found);
    }
    return found.has_value();
}

bool NextQueueFile(QueueIterator* iterator, std::string* relativePath) {
    auto found = iterator->Next();
    if (found) {
        *relativePath = std::move(*found);
    }
    return found.has_value();
}

void CloseQueueIterator(QueueIterator* iterator) {
    iterator->Close();
}

}  // namespace msgrelay
