// The integrity check of the message-id databases.
//
// A damaged database would make every receipt of its day unmatched, so each one is tested (with
// dbbridge's sqlTestDatabaseOK) at start-up (today's only) and by the alert scanner (all). A
// damaged file is moved aside as "<name><timestamp>.damaged" and rebuilt from what sqlite3 can
// still dump from it. The dump runs as its own process with a time-out; one that does not finish
// is killed and nothing is imported, since half a dump would silently lose receipts.
#pragma once

#include <string>

namespace msgrelay::app {

inline constexpr int kSqliteRepairTimeoutMs = 300000;

// Runs only when dbbridge is loaded and offers sqlTestDatabaseOK. `todayOnly` looks for today's
// "YYYYMMDD.DB" alone, otherwise every "*.DB", in the message-id tracking directory and its
// first-level subdirectories. Stops early at shutdown.
void CheckDatabaseIntegrity(bool todayOnly);

// Moves the damaged database at `path` aside and rebuilds it with the sqlite3 program when it is
// installed. `timeoutMs` bounds each sqlite3 run.
void RepairDamagedDatabase(const std::string& path, int timeoutMs = kSqliteRepairTimeoutMs);

}  // namespace msgrelay::app
