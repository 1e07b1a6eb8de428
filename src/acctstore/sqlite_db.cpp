#include "acctstore/sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace msgrelay::acctstore {
namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqliteDb SqliteDb::Open(const std::string& path, OpenMode mode, mode_t fileMode) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
        case OpenMode::kReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::kReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::kCreate: {
            // SQLite would create the file with the umask's idea of a mode; ours holds
            // credentials or message details, so it is created here first with the right one.
            // SQLite gives its journal and WAL files the database file's mode.
            platform::UniqueFd fd(
                open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode));
            if (!fd && errno != EEXIST) {
                return {};
            }
            flags |= SQLITE_OPEN_READWRITE;
            break;
        }
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteDb db;
    db.db_.reset(raw);  // a failed open still returns a handle that must be closed
    if (rc != SQLITE_OK) {
        return {};
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

bool SqliteDb::Exec(const char* sql) const {
    return db_ != nullptr && sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement::SqliteStatement(const SqliteDb& db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (db.Valid() && sqlite3_prepare_v2(db.Get(), sql, -1, &raw, nullptr) == SQLITE_OK) {
        stmt_.reset(raw);
    }
}

// Every call below tolerates a statement that failed to prepare: the caller then sees Step()
// fail instead of SQLite being handed a null statement.
void SqliteStatement::Bind(int index, std::string_view text) {
    if (!stmt_) {
        return;
    }
    // An empty view may carry no pointer, which SQLite would bind as NULL, not as "".
    sqlite3_bind_text(stmt_.get(), index, text.data() != nullptr ? text.data() : "",
                      static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, int64_t value) {
    if (!stmt_) {
        return;
    }
    sqlite3_bind_int64(stmt_.get(), index, value);
}

int SqliteStatement::Step() {
    return stmt_ ? sqlite3_step(stmt_.get()) : SQLITE_MISUSE;
}

void SqliteStatement::Reset() {
    if (!stmt_) {
        return;
    }
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

std::string_view SqliteStatement::Text(int column) const {
    if (!stmt_) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    if (text == nullptr) {
        return {};
    }
    return std::string_view(text,
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

int64_t SqliteStatement::Int(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_.get(), column) : 0;
}

}  // namespace msgrelay::acctstore
