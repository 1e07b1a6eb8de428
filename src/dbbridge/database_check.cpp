// The start-up check of a database file: the gateway moves a file that fails it aside and
// rebuilds it from a dump, so a false "damaged" costs data and a false "ok" leaves a store
// that fails on every write. The check therefore opens the file exactly as it is (never
// creating one) and trusts only SQLite's own full integrity check.
#include "dbbridge/dbbridge.h"
#include "sqlitekit/database.h"

using msgrelay::sqlitekit::Database;
using msgrelay::sqlitekit::OpenMode;
using msgrelay::sqlitekit::Statement;

extern "C" int sqlTestDatabaseOK(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    const Database db = Database::Open(path, OpenMode::kReadWrite);
    if (!db) {
        return 0;
    }
    // A file that is not a database fails here, at the first read of its header.
    Statement check(db, "PRAGMA integrity_check");
    if (check.Step() != SQLITE_ROW || check.Text(0) != "ok") {
        return 0;
    }
    // Damage found late in the walk can still end the statement with an error.
    return check.Step() == SQLITE_DONE ? 1 : 0;
}
