// The databases dbbridge keeps open, and the one lock that guards them.
//
// Each database is described once by a StoreLayout. Its connection is opened on first use and
// kept; when the configured directory changes it is reopened at the new path. CloseAll drops
// every connection (at shutdown, and before the gateway moves a damaged database aside); the
// next use opens it again. Stores that hold tracking entries are pruned of entries older than
// the retention period when opened and then at most once an hour.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace msgrelay::dbbridge {

enum class StoreDirectory { kProgramData, kMmscData, kMessageIdTracking };

struct StoreLayout {
    const char* fileName;
    StoreDirectory directory;
    mode_t mode;
    const char* schema;  // fixed SQL run at every open
    // DELETE statements (unused slots null) with one parameter: the creation time (Unix
    // seconds) below which entries have passed the tracking retention period.
    std::array<const char*, 2> pruneSql;
};

// Held by every entry point for as long as it uses a connection.
std::mutex& StoreMutex();

// The open connection of `layout`, or null when its database cannot be opened. The caller holds
// StoreMutex() and must not keep the pointer past its lock.
sqlite3* AcquireStore(const StoreLayout& layout);

// Closes every connection. The caller holds StoreMutex().
void CloseAllStores();

// The database file of `layout` under its directory (created when missing); "" when unavailable.
std::string StorePath(const StoreLayout& layout);

// Seconds since the epoch: the creation time stored with entries.
int64_t UnixNow();

}  // namespace msgrelay::dbbridge
