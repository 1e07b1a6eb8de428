// Expanding one recipient list of a bulk job into queue files, with the progress record that
// lets a crashed expansion resume where it stopped (see bulk_queue.h).
#pragma once

#include <string>
#include <vector>

#include "store/bulk_queue.h"

namespace msgrelay {

enum class BulkListOutcome {
    kDone,  // every line dealt with; the list and its record are deleted
    kLeft,  // stopped (shutdown, a write error): the list stays, its record says where
};

// Expands `listName` of `jobDirectory` (ending in "/") with the job's `templates` (M1.REQ is
// templates[0]). The caller holds the job's LOCK.LCK.
BulkListOutcome ExpandBulkList(const std::string& jobDirectory, const std::string& listName,
                               const std::vector<std::string>& templates,
                               const BulkQueueOptions& options, BulkPassResult* result);

// The progress record's name for a list.
std::string BulkProgressName(const std::string& listName);

}  // namespace msgrelay
