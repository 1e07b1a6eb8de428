// The day databases of the message-id store: naming, a cache of open connections, one batch
// written per transaction, and the search back over the days kept.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace msgrelay::acctstore {

// One submission as recorded for its receipts.
struct MessageIdEntry {
    std::string route;  // compared without regard to ASCII case, like the table's NOCASE column
    std::string smscId;
    std::string gatewayId, account, sender, recipient;
    int64_t submittedMs = 0;  // wall clock, milliseconds since the epoch
};

// Wall-clock milliseconds since the epoch.
int64_t NowMs();

// "YYYYMMDD.DB" of the local day `daysBack` days before the day of `ms`.
std::string DayFileName(int64_t ms, int daysBack);

// Open connections, one per file and at most a few dozen, evicting the least recently used.
// Every call holds the cache's mutex for its whole run: statements of one connection never
// interleave, and SQLite's busy timeout covers writers in other processes.
class MessageIdFiles {
public:
    MessageIdFiles();
    ~MessageIdFiles();
    MessageIdFiles(const MessageIdFiles&) = delete;
    MessageIdFiles& operator=(const MessageIdFiles&) = delete;

    // Inserts `entries` in their order into the database `path` in one transaction, creating
    // the file, and its directory when that has vanished. True when committed; on false nothing
    // of the batch was stored.
    bool Write(const std::string& path, const std::vector<const MessageIdEntry*>& entries);

    // The newest entry of (route, smscId) in the directory `dir` (ending in "/"): today's file
    // first, then each earlier day back to `retainDays`. Only existing files are opened, so a
    // look-up never creates a database.
    bool Find(const std::string& dir, int retainDays, const std::string& route,
              const std::string& smscId, MessageIdEntry& found);

    // Closes every connection (the WAL is merged into its file); they reopen on next use.
    void CloseAll();

private:
    struct Connection;

    // The cached connection of `path`, opened when missing; nullptr when it cannot be opened.
    Connection* Get(const std::string& path, bool create);

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Connection>> open_;  // guarded by mutex_
    uint64_t useCounter_ = 0;                                  // guarded by mutex_
};

}  // namespace msgrelay::acctstore
