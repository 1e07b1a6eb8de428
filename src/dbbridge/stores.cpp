/*
 * Keeps one SQLite connection per StoreLayout and hands it to callers that hold StoreMutex.
 * AcquireStore resolves the layout's directory to a path and reopens the connection when none is
 * open or the path has changed. It then lets Prune run the layout's DELETE statements at most once
 * per kPruneIntervalSeconds, with the retention cutoff bound as parameter 1. Connections live in a
 * function-local static map keyed by layout address; CloseAllStores empties it so that the next
 * acquire opens afresh.
 */
#include "dbbridge/stores.h"

#include <ctime>
#include <map>

#include "dbbridge/data_paths.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kPruneIntervalSeconds = 3600;

struct OpenStore {
    std::string path;
    Database db;
    // Zero makes the first acquire after an open prune at once, since now - 0 exceeds the
    // interval.
    int64_t lastPrune = 0;
};

// Keyed by the layout's address: each layout is a constant with static storage.
std::map<const StoreLayout*, OpenStore>& OpenStores() {
    static std::map<const StoreLayout*, OpenStore> stores;
    return stores;
}

// Creates the file with the layout's mode when missing; its WAL and shared-memory files take
// the same mode. Invalid when the database cannot be opened or its schema not applied.
Database Open(const std::string& path, const StoreLayout& layout) {
    Database db = Database::Open(path, OpenMode::kCreate, layout.mode);
    if (!db || !db.UseWal() || !db.Exec(layout.schema)) {
        return {};
    }
    return db;
}

void Prune(const StoreLayout& layout, OpenStore& store) {
    const int64_t now = UnixNow();
    // A null first slot means the layout has no prune statements, as with a layout given {} for
    // pruneSql.
    if (layout.pruneSql[0] == nullptr || now - store.lastPrune < kPruneIntervalSeconds) {
        return;
    }
    store.lastPrune = now;
    // Example: with 7 retention days and now = 1000000, oldestKept = 1000000 - 604800 = 395200.
    const int64_t oldestKept = now - int64_t{TrackingRetainDays()} * kSecondsPerDay;
    for (const char* sql : layout.pruneSql) {
        if (sql != nullptr) {
            Statement prune(store.db, sql);
            // The result is discarded; lastPrune is already set, so a failed prune is not retried
            // until the interval passes.
            prune.Bind(1, oldestKept).Run();
        }
    }
}

}  // namespace

std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

int64_t UnixNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::string StorePath(const StoreLayout& layout) {
    std::string dir;
    switch (layout.directory) {
        case StoreDirectory::kProgramData:
            dir = ProgramDataDirectory();
            break;
        case StoreDirectory::kMmscData:
            dir = MmscDataDirectory();
            break;
        case StoreDirectory::kMessageIdTracking:
            dir = MessageIdTrackingDirectory();
            break;
    }
    // The file name is appended directly with no separator added.
    return dir.empty() ? std::string() : dir + layout.fileName;
}

sqlite3* AcquireStore(const StoreLayout& layout) {
    const std::string path = StorePath(layout);
    if (path.empty()) {
        return nullptr;
    }
    // operator[] inserts an empty OpenStore the first time a layout is seen.
    OpenStore& store = OpenStores()[&layout];
    if (!store.db || store.path != path) {
        store.db = Open(path, layout);
        // The path is recorded only on success, so a failed open is tried again on the next call.
        store.path = store.db ? path : std::string();
        store.lastPrune = 0;
        if (!store.db) {
            return nullptr;
        }
    }
    Prune(layout, store);
    return store.db.Get();
}

void CloseAllStores() {
    // Destroying the map entries closes their connections.
    OpenStores().clear();
}

}  // namespace msgrelay::dbbridge
