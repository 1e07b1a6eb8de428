/*
 * Lists the outbound queue tree's "*.REQ" files, either from a shared snapshot or straight from
 * disk. The cache thread loops ScanQueueTree and Publish until shutdown. Route threads call
 * QueueCacheDirectories and QueueCacheFiles, which read UseQCache on every call. A taken snapshot
 * stays alive through its shared_ptr while newer ones replace it.
 */
#include "store/queue_cache.h"

#include <ctime>

#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/queue_iterator.h"

namespace msgrelay {
namespace {

constexpr char kQueuePattern[] = "*.REQ";
constexpr char kRootName[] = ".";
constexpr unsigned kScanIntervalMs = 250;

// An empty or "." directory means the root itself. "Q" with "sub" gives "Q/sub/", and "Q/" with
// "." gives "Q/".
std::string DirectoryPath(const std::string& root, std::string_view directory) {
    std::string path = root;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    if (!directory.empty() && directory != kRootName) {
        path += directory;
        path += '/';
    }
    return path;
}

}  // namespace

QueueListing ScanQueueTree(const std::string& root, int64_t now) {
    QueueListing listing;
    // The iterator's clock always returns the one `now`, so every directory in a pass is judged
    // for staleness against the same instant.
    QueueIterator iterator([now] { return now; });
    for (auto file = iterator.First(root, true, kQueuePattern); file; file = iterator.Next()) {
        // A new group starts whenever the iterator's current directory changes. This relies on one
        // directory's files arriving together; Files uses the first group with a matching name.
        if (listing.directories.empty() ||
            listing.directories.back().name != iterator.CurrentDirectory()) {
            // firstFile is the file count before this directory's first push, which is that file's
            // index.
            listing.directories.push_back({iterator.CurrentDirectory(), listing.files.size(), 0});
        }
        ++listing.directories.back().fileCount;
        listing.files.push_back(std::move(*file));
    }
    return listing;
}

void QueueCache::Publish(std::shared_ptr<const QueueListing> listing) {
    std::lock_guard lock(mutex_);
    listing_.swap(listing);
    // The previous listing is released outside the lock, by whoever holds it last.
}

std::shared_ptr<const QueueListing> QueueCache::Current() const {
    std::lock_guard lock(mutex_);
    return listing_;
}

std::vector<std::string> QueueCache::Directories(bool useCache, const std::string& root) const {
    std::vector<std::string> names;
    // A null pointer, from useCache being off or from no listing having been published yet, falls
    // through to listing the disk.
    if (const auto listing = useCache ? Current() : nullptr) {
        for (const QueueListing::Directory& directory : listing->directories) {
            names.push_back(directory.name);
        }
        return names;
    }
    // The direct listing always includes "." and every subdirectory, even ones without queue
    // files, unlike the cached listing.
    names.push_back(kRootName);
    for (std::string& name :
         platform::ListDirectory(DirectoryPath(root, {}), "*", platform::EntryKind::kDirectories)) {
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> QueueCache::Files(bool useCache, const std::string& root,
                                           std::string_view directory) const {
    const std::string_view wanted = directory.empty() ? std::string_view(kRootName) : directory;
    std::vector<std::string> files;
    if (const auto listing = useCache ? Current() : nullptr) {
        for (const QueueListing::Directory& entry : listing->directories) {
            if (entry.name == wanted) {
                const auto first = listing->files.begin() + static_cast<long>(entry.firstFile);
                files.assign(first, first + static_cast<long>(entry.fileCount));
                break;
            }
        }
        // A directory missing from the snapshot gives an empty list; the disk is not consulted.
        return files;
    }
    // Direct names get the same "sub/" prefix the cached paths carry, so callers see one form
    // either way.
    const std::string prefix = wanted == kRootName ? std::string() : std::string(wanted) + "/";
    for (std::string& name : platform::ListDirectory(DirectoryPath(root, wanted), kQueuePattern)) {
        files.push_back(prefix + name);
    }
    return files;
}

void ThreadProcessQCache(QueueCache& cache, const std::string& root,
                         const std::function<void()>& firstScanPublished) {
    bool first = true;
    while (!ShutdownRequested()) {
        cache.Publish(std::make_shared<const QueueListing>(
            ScanQueueTree(root, static_cast<int64_t>(std::time(nullptr)))));
        if (first) {
            first = false;
            if (firstScanPublished) {
                firstScanPublished();
            }
        }
        // The shutdown flag is checked again in the loop condition after the wait.
        WaitForShutdown(kScanIntervalMs);
    }
}

QueueCache& ProcessQueueCache() {
    // The function-local static is constructed once, on first use, and this initialisation is
    // thread-safe in C++11.
    static QueueCache cache;
    return cache;
}

std::vector<std::string> QueueCacheDirectories() {
    // Settings are read on each call, so a change to UseQCache takes effect on the next listing.
    return ProcessQueueCache().Directories(Settings()->useQCache, QueueDirectory());
}

std::vector<std::string> QueueCacheFiles(std::string_view directory) {
    return ProcessQueueCache().Files(Settings()->useQCache, QueueDirectory(), directory);
}

}  // namespace msgrelay
