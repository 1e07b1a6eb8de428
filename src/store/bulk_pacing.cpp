/*
 * Holds a bulk thread back while an output directory has at least the pacing threshold of queue
 * files. PaceBulkOutput sets up a RemovalWatch (an inotify watch on deletions and moves out of the
 * directory) before listing it, then alternates pauses with subtracting the reported *.REQ
 * removals from its count. It lists the directory again whenever that estimate may be off or is
 * about to fall under the threshold. When the watch cannot be set up, it lists the directory again
 * after every one-second pause.
 */
#include "store/bulk_pacing.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/debug_log.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/bulk_rules.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "ThreadProcessBulkQ";

// Queue files leaving one directory, as inotify reports them.
class RemovalWatch {
public:
    // If the watch cannot be added, the descriptor is dropped so Valid() turns false and
    // PaceBulkOutput falls back to timed listing.
    explicit RemovalWatch(const std::string& directory)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_.Valid() &&
            inotify_add_watch(fd_.Get(), directory.c_str(), IN_DELETE | IN_MOVED_FROM) < 0) {
            fd_.Reset();
        }
    }
    bool Valid() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }

    // *.REQ names removed since the last call. `*lost` is set when the kernel dropped events
    // (the count is then unknown).
    size_t TakeRemovals(bool* lost) {
        size_t removed = 0;
        // Aligned so that casting each record start to inotify_event is valid; one read can return
        // many events.
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
            // The descriptor is non-blocking, so a read with nothing queued fails with EAGAIN and
            // ends the loop; EINTR just retries.
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                return removed;  // EAGAIN: nothing more for now
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An overflow event means events were dropped, so the count of removals is
                // incomplete.
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    *lost = true;
                } else if (event->len > 0 &&
                           platform::MatchFileName("*.REQ", std::string_view(event->name))) {
                    ++removed;
                }
                // Each record is the fixed header followed by `len` bytes of name, so the next
                // record starts right after them.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    platform::UniqueFd fd_;
};

size_t CountQueueFiles(const std::string& directory) {
    return platform::ListDirectory(directory, "*.REQ").size();
}

}  // namespace

bool PaceBulkOutput(const std::string& directory, const BulkQueueOptions& options) {
    const size_t threshold = BulkPacingThreshold(options.maxQDirEntries);
    RemovalWatch watch(directory);  // set before the count, so no removal after it is missed
    size_t count = CountQueueFiles(directory);
    bool waited = false;
    bool go = true;
    while (count >= threshold) {
        if (!waited) {
            DebugLogF(kSource, "Waiting on q directory %s", directory.c_str());
            waited = true;
        }
        if (options.pause(watch.Valid() ? 250 : 1000, watch.Fd()) || options.stopping()) {
            go = false;
            break;
        }
        bool lost = false;
        const size_t removed = watch.Valid() ? watch.TakeRemovals(&lost) : 0;
        // Relisting guards the unsigned subtraction and catches the crossing exactly: with
        // threshold 5000 and count 5200, 300 removals give 4900 < 5000 and the directory is listed
        // again, while 100 removals just leave the estimate at 5100.
        if (!watch.Valid() || lost || removed >= count || count - removed < threshold) {
            count = CountQueueFiles(directory);  // the exact figure before going on
        } else {
            count -= removed;
        }
    }
    if (waited) {
        DebugLogF(kSource, "Done waiting on q directory %s", directory.c_str());
    }
    return go;
}

}  // namespace msgrelay
