// Content locations of MMS notifications already captured, per modem, so that a notification
// the network repeats is not fetched twice. "MMSNOTIFY.DB" in the private data directory; rows
// older than a week are ignored and removed on the next add. Calls are rare (one per
// notification), so each opens the database for itself.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "platform/files.h"
#include "sqlitekit/database.h"

namespace msgrelay::acctstore {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;

namespace {

constexpr const char* kNotifyFileName = "MMSNOTIFY.DB";
constexpr int64_t kKeepMs = int64_t{7} * 24 * 60 * 60 * 1000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS notifications ("
    " modem TEXT NOT NULL COLLATE NOCASE,"
    " location TEXT NOT NULL,"
    " added INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS notifications_lookup ON notifications (modem, location);";

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

std::string NotifyPath() {
    return PrivateDataDirectory() + kNotifyFileName;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int MMSNotificationExist(const char* modem, const char* contentLocation) {
    if (contentLocation == nullptr || *contentLocation == '\0') {
        return 0;
    }
    const std::string path = NotifyPath();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return 0;
    }
    const Database db = Database::Open(path, OpenMode::kReadOnly);
    Statement query(db,
                    "SELECT 1 FROM notifications WHERE modem = ?1 AND location = ?2 "
                    "AND added >= ?3 LIMIT 1");
    query.Bind(1, modem != nullptr ? modem : "");
    query.Bind(2, contentLocation);
    query.Bind(3, NowMs() - kKeepMs);
    return query.Step() == SQLITE_ROW ? 1 : 0;
}

int MMSNotificationAdd(const char* modem, const char* contentLocation) {
    if (contentLocation == nullptr || *contentLocation == '\0') {
        return 0;
    }
    const Database db =
        Database::Open(NotifyPath(), OpenMode::kCreate, msgrelay::platform::kPrivateFileMode);
    if (!db.Exec(kSchema)) {
        return 0;
    }
    const int64_t now = NowMs();
    Statement expire(db, "DELETE FROM notifications WHERE added < ?1");
    expire.Bind(1, now - kKeepMs);
    expire.Step();
    Statement insert(db,
                     "INSERT INTO notifications (modem, location, added) "
                     "VALUES (?1, ?2, ?3)");
    insert.Bind(1, modem != nullptr ? modem : "");
    insert.Bind(2, contentLocation);
    insert.Bind(3, now);
    return insert.Step() == SQLITE_DONE ? 1 : 0;
}

}  // extern "C"
