// Thin RAII layer over SQLite for dbbridge: one owner per connection and per prepared
// statement, text bound as parameters only. Nothing here throws; failures are results.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace msgrelay::dbbridge {

struct DatabaseCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// How long a statement waits for another connection (or process) that holds the write lock.
inline constexpr int kBusyTimeoutMs = 5000;

// Opens (creating when missing, with `mode`) the database at `path` in WAL mode with the busy
// timeout set, and runs `schema` (fixed text, several statements allowed). The WAL and shared
// memory files take the database file's mode. Null on any failure.
Database OpenDatabase(const std::string& path, mode_t mode, const char* schema);

// A prepared statement. Binding and stepping failures are remembered, so a caller can bind a
// chain of values and check once.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Valid() const noexcept { return stmt_ != nullptr && ok_; }

    // Parameters are numbered from 1. Text is copied by SQLite; a null pointer binds NULL.
    Statement& Bind(int index, const char* text);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, int64_t value);

    // SQLITE_ROW while rows come, SQLITE_DONE at the end, an error code otherwise.
    int Step();
    // Steps to the end. True when the statement completed.
    bool Run() { return Step() == SQLITE_DONE; }

    // Column values of the current row (columns from 0). Text of a NULL is "".
    std::string_view Text(int column) const;
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = true;
};

// Runs fixed SQL text (BEGIN, COMMIT, ...). True on success.
bool Execute(sqlite3* db, const char* sql);

// Rolls back an open transaction unless Commit() succeeded.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db), open_(Execute(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (open_) {
            Execute(db_, "ROLLBACK");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Open() const noexcept { return open_; }
    bool Commit() {
        if (!open_ || !Execute(db_, "COMMIT")) {
            return false;
        }
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_;
};

}  // namespace msgrelay::dbbridge
