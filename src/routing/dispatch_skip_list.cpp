/*
 * The skip list is kept as one vector. Its first sorted_ records are in byte order and are
 * binary-searched, while names added during a pass are appended past that prefix. EndPass drops
 * unseen records, sorts everything, removes duplicates and moves the boundary, so names added in a
 * pass become findable from the next pass on. Calls follow the order BeginPass, then Contains and
 * Add, then EndPass.
 */
#include "routing/dispatch_skip_list.h"

#include <algorithm>

#include "core/debug_log.h"

namespace msgrelay::routing {

void SkipList::BeginPass() {
    for (Record& record : records_) {
        record.seen = false;
    }
}

bool SkipList::Contains(std::string_view name) {
    // Records past sorted_ are not searched, so a name added in this pass is not found until
    // EndPass has sorted it in.
    const auto end = records_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    const auto it =
        std::lower_bound(records_.begin(), end, name,
                         [](const Record& r, std::string_view n) { return r.name < n; });
    if (it == end || it->name != name) {
        return false;
    }
    it->seen = true;
    return true;
}

void SkipList::Add(std::string_view name) {
    // Empty names and names over 47 characters are dropped without notice.
    if (name.empty() || name.size() > kMaxNameLength) {
        return;
    }
    if (records_.size() == records_.capacity()) {
        // Capacity grows in fixed steps of 1000 rather than by doubling, and each growth is
        // logged.
        records_.reserve(records_.capacity() + kGrowStep);
        DebugLogF("SkipQAdd", "Debug:  SkipQSize = %zu, SkipQCount = %zu", records_.capacity(),
                  records_.size());
    }
    records_.push_back(Record{std::string(name), true});
}

void SkipList::EndPass(bool linkFailed) {
    if (!linkFailed) {
        // After a link failure the pass stopped early, so unseen names may still be queued and are
        // kept.
        records_.erase(std::remove_if(records_.begin(), records_.end(),
                                      [](const Record& r) { return !r.seen; }),
                       records_.end());
        // Storage shrinks only when more than 1000 slots are spare, and then 1000 are reserved
        // again. For example, capacity 5000 with 300 records left becomes 1300.
        if (records_.capacity() > records_.size() + kGrowStep) {
            records_.shrink_to_fit();
            records_.reserve(records_.size() + kGrowStep);
            DebugLogF("SkipQClean", "Debug:  SkipQSize = %zu, SkipQCount = %zu",
                      records_.capacity(), records_.size());
        }
    }
    std::sort(records_.begin(), records_.end(),
              [](const Record& a, const Record& b) { return a.name < b.name; });
    // A name added twice in one pass (its file was declined again before the sort) is kept once.
    records_.erase(std::unique(records_.begin(), records_.end(),
                               [](const Record& a, const Record& b) { return a.name == b.name; }),
                   records_.end());
    sorted_ = records_.size();
}

void SkipList::Clear() {
    if (records_.capacity() != 0) {
        DebugLog("SkipQFree", "Enter");
        // Swapping with an empty vector actually frees the storage, which clear() would keep.
        std::vector<Record>().swap(records_);
        DebugLog("SkipQFree", "Exit");
    }
    sorted_ = 0;
}

}  // namespace msgrelay::routing
