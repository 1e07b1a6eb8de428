/*
 * Opens SQLite connections with a caller-chosen file mode and wraps prepared statements so that a
 * chain of binds is checked once. OpenDatabase creates the file with open() before SQLite sees it,
 * opens it read-write without following symlinks, sets the busy timeout and extended result codes,
 * switches to WAL and applies the schema; a failure at any step returns null. Statement keeps an
 * ok_ flag that each Bind folds its result into, and Step answers SQLITE_MISUSE once that flag is
 * false, so the first failure in a chain shows up at the step.
 */
#include "dbbridge/sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace msgrelay::dbbridge {

namespace {

// SQLite would create the file with 0644 less the umask; create it first so the mode is ours.
// The journal, WAL and shared-memory files copy the mode of the database file.
bool EnsureFile(const std::string& path, mode_t mode) {
    // O_CREAT without O_TRUNC or O_EXCL leaves an existing file and its contents as they are;
    // O_NOFOLLOW makes a symlink at `path` fail.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    return fd.Valid();
}

}  // namespace

Database OpenDatabase(const std::string& path, mode_t mode, const char* schema) {
    if (path.empty() || !EnsureFile(path, mode)) {
        return nullptr;
    }
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Wrapped before rc is checked because sqlite3_open_v2 can hand back a handle even on failure,
    // and it must still be closed.
    Database db(raw);
    if (rc != SQLITE_OK) {
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // Extended codes let callers separate the primary code from the low byte, as in (rc & 0xFF) !=
    // SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db.get(), 1);
    // WAL is set before the schema runs, so the tables are created under that journal mode.
    if (!Execute(db.get(), "PRAGMA journal_mode=WAL") ||
        !Execute(db.get(), "PRAGMA synchronous=NORMAL") || !Execute(db.get(), schema)) {
        return nullptr;
    }
    return db;
}

bool Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                            nullptr) != SQLITE_OK) {
        // On failure stmt_ is null or left null by SQLite, and finalizing null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        ok_ = false;
    }
}

Statement& Statement::Bind(int index, const char* text) {
    if (stmt_ == nullptr) {
        return *this;
    }
    if (text == nullptr) {
        // Short-circuit: after an earlier failure no further bind is attempted.
        ok_ = ok_ && sqlite3_bind_null(stmt_, index) == SQLITE_OK;
        return *this;
    }
    return Bind(index, std::string_view(text));
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (stmt_ != nullptr) {
        // An empty view may carry a null pointer, which SQLite would bind as NULL.
        const char* data = text.data() != nullptr ? text.data() : "";
        // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
        ok_ = ok_ && sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_ != nullptr) {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    }
    return *this;
}

int Statement::Step() {
    if (!Valid()) {
        return SQLITE_MISUSE;
    }
    return sqlite3_step(stmt_);
}

std::string_view Statement::Text(int column) const {
    // The pointer stays valid only until the next Step or the statement's destruction, so callers
    // copy the view before then.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) {
        return {};
    }
    // The byte count is read after the text, as SQLite requires for the length to match that
    // conversion.
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace msgrelay::dbbridge
