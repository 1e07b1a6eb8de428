// What waits in the bulk and delay queues, for `msgrelay status`: read from the directories
// alone, so it works whether or not the gateway runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace msgrelay {

struct BulkJobState {
    std::string name;           // the job's directory
    unsigned templates = 0;     // M1.REQ ...
    size_t lists = 0;           // R*.BLK left
    size_t recipientsLeft = 0;  // lines not yet expanded
    bool building = false;      // its submitter still holds BUILD.LCK
    bool claimed = false;       // a bulk thread holds LOCK.LCK
    std::string startsAt;       // YYYYMMDDhhmm of a QDelay flag, or empty
};

// Every job of `bulkDirectory` (ending in "/"), by name.
std::vector<BulkJobState> TakeBulkCensus(const std::string& bulkDirectory);

struct DelayedMinute {
    std::string date;  // YYYYMMDD
    std::string time;  // hhmm
    size_t messages = 0;
};

// Every minute of the delay queue under `queueDirectory` (ending in "/") with its messages,
// earliest first.
std::vector<DelayedMinute> TakeDelayCensus(const std::string& queueDirectory);

}  // namespace msgrelay
