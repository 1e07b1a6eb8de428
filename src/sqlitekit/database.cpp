#include "sqlitekit/database.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace msgrelay::sqlitekit {

Database Database::Open(const std::string& path, OpenMode mode, mode_t fileMode) {
    if (path.empty()) {
        return {};  // SQLite would open a private temporary database instead
    }
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
        case OpenMode::kReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::kReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::kCreate: {
            // SQLite would create the file with 0644 less the umask. O_EXCL never follows a
            // link; an existing name is left to SQLite, which refuses it when it is a link, so
            // a planted link cannot send our rows elsewhere.
            const platform::UniqueFd fd(
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode));
            if (!fd && errno != EEXIST) {
                return {};
            }
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
            break;
        }
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Database db;
    db.db_.reset(raw);  // a failed open still returns a handle that must be closed
    if (rc != SQLITE_OK) {
        return {};
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

bool Database::Exec(const char* sql) const {
    return sqlitekit::Exec(db_.get(), sql);
}

bool Database::UseWal() const {
    return Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=NORMAL");
}

bool Exec(sqlite3* db, const char* sql) {
    return db != nullptr && sql != nullptr &&
           sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Transaction::Commit() {
    if (!open_ || !Exec(db_, "COMMIT")) {
        return false;  // a failed COMMIT leaves the transaction open for the rollback
    }
    open_ = false;
    return true;
}

}  // namespace msgrelay::sqlitekit
