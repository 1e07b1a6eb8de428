// Owning handles for the gateway's SQLite databases: one owner per connection, per prepared
// statement and per open transaction, text always bound as parameters. Nothing here throws or
// keeps state of its own; every failure is a result the caller checks.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace msgrelay::sqlitekit {

// How long a statement waits for another connection (thread or process) holding the write lock.
inline constexpr int kBusyTimeoutMs = 5000;

enum class OpenMode {
    kReadOnly,   // an existing database, never written
    kReadWrite,  // an existing database only: a look-up never creates a file
    kCreate,     // created with the given file mode when missing; never through a symbolic link
};

class Database {
public:
    Database() = default;

    // Opens `path` with the busy timeout set and extended result codes on. `fileMode` is used
    // only by kCreate: the file is made with it before SQLite sees it, so a store of
    // credentials is never readable by others even for a moment. SQLite gives the journal, WAL
    // and shared-memory files the mode of the database file. Invalid on any failure.
    static Database Open(const std::string& path, OpenMode mode, mode_t fileMode = 0);

    sqlite3* Get() const noexcept { return db_.get(); }
    bool Valid() const noexcept { return db_ != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }

    // Runs fixed SQL without results (schema, pragmas; several statements allowed).
    bool Exec(const char* sql) const;
    // Write-ahead logging with normal syncing: readers never wait for a writer, and a commit
    // costs one sync at checkpoints instead of one per transaction.
    bool UseWal() const;

private:
    struct Closer {
        void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// Runs fixed SQL without results on `db`. False on failure, or when `db` is null.
bool Exec(sqlite3* db, const char* sql);

// A prepared statement. A failure to prepare or to bind is remembered: a caller binds a chain
// of values, then learns from Valid(), Step() or Run() whether it all went in.
class Statement {
public:
    Statement() = default;
    // Invalid when `db` is null or the SQL does not prepare (a missing table or column).
    Statement(sqlite3* db, std::string_view sql);
    Statement(const Database& db, std::string_view sql) : Statement(db.Get(), sql) {}

    bool Valid() const noexcept { return stmt_ != nullptr && ok_; }

    // Parameters count from 1. Text is copied by SQLite; a null pointer binds NULL, an empty
    // view binds "".
    Statement& Bind(int index, const char* text);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, int64_t value);

    // SQLITE_ROW while rows come, SQLITE_DONE at the end, an error code otherwise
    // (SQLITE_MISUSE for an invalid statement).
    int Step();
    // Steps once; true when the statement completed.
    bool Run() { return Step() == SQLITE_DONE; }
    // Makes the statement ready to run again with new bindings, forgetting a failed bind.
    void Reset();

    // Values of the current row, columns from 0. A NULL reads as "" or 0. The text stays valid
    // until the next Step(), Reset() or the statement's end.
    std::string_view Text(int column) const;
    int64_t Int(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    bool ok_ = false;
};

// An immediate transaction (the write lock taken at once, so two writers cannot deadlock on an
// upgrade), rolled back when it ends without a successful Commit().
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db), open_(Exec(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (open_) {
            Exec(db_, "ROLLBACK");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Open() const noexcept { return open_; }
    // True when the transaction was open and its changes are now stored.
    bool Commit();

private:
    sqlite3* db_;
    bool open_;
};

}  // namespace msgrelay::sqlitekit
