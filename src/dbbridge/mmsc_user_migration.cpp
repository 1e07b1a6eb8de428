// Import of an older MMSC user database into the current one. The old file is opened read-only
// and never changed; its rows pass the same checks as an add, so a damaged or hand-edited old
// table cannot bring a clear password or a control character into the store.
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "dbbridge/dbbridge.h"
#include "dbbridge/mmsc_user_table.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;
using sqlitekit::Transaction;

namespace {

enum class OldFile { kMissing, kPresent, kUnreadable };

OldFile Probe(const char* path) {
    struct stat info {};
    if (::stat(path, &info) == 0) {
        return OldFile::kPresent;
    }
    return errno == ENOENT ? OldFile::kMissing : OldFile::kUnreadable;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Copies the users of `old` into `current`. nullopt on a read or write failure.
std::optional<unsigned> CopyUsers(sqlite3* old, sqlite3* current) {
    Statement rows(old, std::string("SELECT ") + std::string(kUserColumns) +
                            " FROM mmsc_users ORDER BY number");
    if (!rows.Valid()) {
        return std::nullopt;  // the table lacks a column
    }
    Transaction transaction(current);
    if (!transaction.Open()) {
        return std::nullopt;
    }
    unsigned imported = 0;
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        MmscUserRecord record{};
        if (!ReadUserRow(rows, record)) {
            continue;
        }
        const auto user = CheckUser(record);
        if (!user) {
            continue;
        }
        Statement insert(current,
                         "INSERT INTO mmsc_users(number, alias, password_hash, full_name, email,"
                         " limit_per_day, limit_per_month) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                         " ON CONFLICT DO NOTHING");
        BindUser(insert, *user);
        if (!insert.Run()) {
            return std::nullopt;
        }
        imported += static_cast<unsigned>(sqlite3_changes(current));
    }
    if (rc != SQLITE_DONE || !transaction.Commit()) {
        return std::nullopt;
    }
    return imported;
}

}  // namespace
}  // namespace msgrelay::dbbridge

using namespace msgrelay::dbbridge;

extern "C" int sqlMMSCMigrateUserDB(const char* oldPath, unsigned* imported) {
    if (imported != nullptr) {
        *imported = 0;
    }
    if (oldPath == nullptr || oldPath[0] == '\0') {
        return 1;
    }
    switch (Probe(oldPath)) {
        case OldFile::kMissing:
            return 1;
        case OldFile::kUnreadable:
            return 0;
        case OldFile::kPresent:
            break;
    }

    std::lock_guard lock(StoreMutex());
    sqlite3* current = AcquireStore(kMmscUserStore);
    if (current == nullptr) {
        return 0;
    }
    if (SameFile(oldPath, StorePath(kMmscUserStore))) {
        return 1;
    }
    const Database old = Database::Open(oldPath, OpenMode::kReadOnly);
    if (!old) {
        return 0;
    }
    // A file that is not a database fails this first read.
    Statement table(old,
                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mmsc_users'");
    const int found = table.Step();
    if (found == SQLITE_DONE) {
        return 1;
    }
    if (found != SQLITE_ROW) {
        return 0;
    }
    const std::optional<unsigned> count = CopyUsers(old.Get(), current);
    if (!count) {
        return 0;
    }
    if (imported != nullptr) {
        *imported = *count;
    }
    return 1;
}
