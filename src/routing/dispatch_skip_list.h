// The skip list of a route thread: queue files this route declined, so later passes leave them
// alone without even a route cache lookup while they stay queued.
//
// Names are relative to the queue directory and shorter than 48 characters (longer names are
// simply not kept). The list is sorted at the end of each pass and only that sorted part is
// searched; names added during a pass count as seen in it. At the end of a pass the names not
// seen (their files have left the queue) are dropped, unless the link failed and the pass was
// cut short.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::routing {

class SkipList {
public:
    static constexpr size_t kMaxNameLength = 47;
    static constexpr size_t kGrowStep = 1000;

    // Clears every seen flag (start of a pass).
    void BeginPass();
    // True when the name was declined earlier; marks it seen.
    bool Contains(std::string_view name);
    // Adds a declined name (seen in this pass).
    void Add(std::string_view name);
    // Drops the unseen names (unless `linkFailed`), gives back spare room and sorts.
    void EndPass(bool linkFailed);
    void Clear();

    size_t Size() const { return records_.size(); }

private:
    struct Record {
        std::string name;
        bool seen = false;
    };
    std::vector<Record> records_;
    size_t sorted_ = 0;  // records_[0, sorted_) are in byte order
};

}  // namespace msgrelay::routing
