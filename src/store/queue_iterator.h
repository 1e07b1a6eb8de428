// Walking a queue tree: the files of the root and of its subdirectories, one level deep.
//
// Files come directory by directory (the root first, then the subdirectories in name order)
// and sorted by name inside each directory. Queue file names carry a fixed-width upper-case
// hex id, so name order is creation order and the queue stays close to first-in first-out
// (Linux file systems list entries in hash order). Patterns match without regard to case, so
// "*.REQ" finds "x.req"; hidden names (files still being written) are never returned.
//
// A subdirectory in which nothing matches is removed when it was last written more than a
// minute ago: route and overflow directories come and go with the traffic. The removal fails
// harmlessly when the directory still holds other files, and a creator that finds its
// directory gone creates it again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay {

// Seconds a matchless subdirectory must have stood unchanged before it is removed.
inline constexpr int64_t kStaleQueueDirectorySeconds = 60;

// Removes the queue subdirectory `path` when it was last written more than
// kStaleQueueDirectorySeconds before `now` (seconds since the epoch) and holds nothing at all.
// A directory written a moment ago may be one a writer has just made for the file it is about
// to create, so it stays. Nothing is listed: the removal itself fails while anything is inside.
void RemoveQueueDirectoryIfStale(const std::string& path, int64_t now);

class QueueIterator {
public:
    using Clock = std::function<int64_t()>;  // seconds since the epoch

    explicit QueueIterator(Clock now = {});

    // Starts a walk of `root` (a directory path). With `allSubdirectories` every subdirectory
    // is visited, otherwise only those whose name has no extension (no "."). Returns the first
    // file matching `pattern` as a path relative to the root ("name" or "sub/name").
    std::optional<std::string> First(const std::string& root, bool allSubdirectories,
                                     std::string_view pattern);
    std::optional<std::string> Next();
    void Close();

    // The directory of the file last returned: "." for the root, else the subdirectory name.
    const std::string& CurrentDirectory() const { return currentDirectory_; }

private:
    bool EnterNextDirectory();

    Clock now_;
    std::string root_;
    std::string pattern_;
    std::vector<std::string> directories_;  // "." (the root), then subdirectory names
    size_t nextDirectory_ = 0;
    std::string currentDirectory_;
    std::vector<std::string> files_;
    size_t nextFile_ = 0;
};

// The same walk in the gateway's call form: true with the relative path in `*relativePath`.
bool FirstQueueFile(QueueIterator* iterator, const std::string& root, bool allSubdirectories,
                    std::string_view pattern, std::string* relativePath);
bool NextQueueFile(QueueIterator* iterator, std::string* relativePath);
void CloseQueueIterator(QueueIterator* iterator);

}  // namespace msgrelay
