// Owning wrappers of SQLite connections and statements for acctstore's small databases.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace msgrelay::acctstore {

enum class OpenMode {
    kReadOnly,   // existing database, no writes
    kReadWrite,  // existing database only: a look-up never creates a file
    kCreate,     // created with `fileMode` when missing
};

class SqliteDb {
public:
    SqliteDb() = default;

    // Opens `path` with a busy timeout, so a writer in another thread or process makes us wait
    // a while instead of failing at once. Invalid on failure.
    static SqliteDb Open(const std::string& path, OpenMode mode, mode_t fileMode);

    sqlite3* Get() const { return db_.get(); }
    bool Valid() const { return db_ != nullptr; }
    // Runs statements without results (schema, pragmas). True on success.
    bool Exec(const char* sql) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(const SqliteDb& db, const char* sql);

    bool Valid() const { return stmt_ != nullptr; }
    // Parameters count from 1. Text is copied by SQLite.
    void Bind(int index, std::string_view text);
    void Bind(int index, int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Makes the statement ready for new bindings.
    void Reset();

    // Columns count from 0.
    std::string_view Text(int column) const;
    int64_t Int(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

}  // namespace msgrelay::acctstore
