// The queue cache: one thread lists the outbound queue tree every 250 ms for all route threads.
//
// On a queue directory mounted over the network, dozens of route threads each listing a large
// queue would swamp the file server; with UseQCache one thread ("ThreadProcessQCache") lists
// the tree and publishes the result. A listing is immutable once published: publishing swaps a
// std::shared_ptr under a lock held only for the swap, so a route thread keeps walking the
// listing it took while a newer one is published. With UseQCache off the same calls list the
// queue directly.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay {

// The "*.REQ" files of a queue tree, grouped by directory.
struct QueueListing {
    struct Directory {
        std::string name;  // "." for the root, else the subdirectory name
        size_t firstFile;  // index of its first file in `files`
        size_t fileCount;
    };
    std::vector<Directory> directories;  // only directories that hold files, in walk order
    std::vector<std::string> files;      // paths relative to the root ("name", "sub/name")
};

// Lists `root` as the cache thread does (QueueIterator over every subdirectory, removing stale
// empty ones). `now` is the time in seconds since the epoch used to judge staleness.
QueueListing ScanQueueTree(const std::string& root, int64_t now);

class QueueCache {
public:
    void Publish(std::shared_ptr<const QueueListing> listing);
    // The listing last published, or null before the first scan.
    std::shared_ptr<const QueueListing> Current() const;

    // Subdirectory names ("." for the root) holding queue files. With `useCache` off, or before
    // the first scan, `root` is listed directly: "." and every subdirectory.
    std::vector<std::string> Directories(bool useCache, const std::string& root) const;
    // The "*.REQ" files of one directory ("." for the root) as paths relative to `root`.
    std::vector<std::string> Files(bool useCache, const std::string& root,
                                   std::string_view directory) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const QueueListing> listing_;
};

// The body of "ThreadProcessQCache": until shutdown, scan `root`, publish, and wait 250 ms.
// `firstScanPublished` runs once, right after the first listing was published (start-up waits
// for it).
void ThreadProcessQCache(QueueCache& cache, const std::string& root,
                         const std::function<void()>& firstScanPublished);

// The process-wide cache and the calls the route threads use on it, taking UseQCache and the
// queue directory from the current settings.
QueueCache& ProcessQueueCache();
std::vector<std::string> QueueCacheDirectories();
std::vector<std::string> QueueCacheFiles(std::string_view directory);

}  // namespace msgrelay
