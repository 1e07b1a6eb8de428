#include "dbbridge/stores.h"

#include <ctime>
#include <map>

#include "dbbridge/data_paths.h"
#include "dbbridge/sqlite_db.h"

namespace msgrelay::dbbridge {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kPruneIntervalSeconds = 3600;

struct OpenStore {
    std::string path;
    Database db;
    int64_t lastPrune = 0;
};

// Keyed by the spec's address: each spec is a constant with static storage.
std::map<const StoreSpec*, OpenStore>& OpenStores() {
    static std::map<const StoreSpec*, OpenStore> stores;
    return stores;
}

void Prune(const StoreSpec& spec, OpenStore& store) {
    const int64_t now = UnixNow();
    if (spec.pruneSql[0] == nullptr || now - store.lastPrune < kPruneIntervalSeconds) {
        return;
    }
    store.lastPrune = now;
    const int64_t oldestKept = now - int64_t{TrackingRetainDays()} * kSecondsPerDay;
    for (const char* sql : spec.pruneSql) {
        if (sql != nullptr) {
            Statement prune(store.db.get(), sql);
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

std::string StorePath(const StoreSpec& spec) {
    std::string dir;
    switch (spec.directory) {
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
    return dir.empty() ? std::string() : dir + spec.fileName;
}

sqlite3* AcquireStore(const StoreSpec& spec) {
    const std::string path = StorePath(spec);
    if (path.empty()) {
        return nullptr;
    }
    OpenStore& store = OpenStores()[&spec];
    if (!store.db || store.path != path) {
        store.db = OpenDatabase(path, spec.mode, spec.schema);
        store.path = store.db ? path : std::string();
        store.lastPrune = 0;
        if (!store.db) {
            return nullptr;
        }
    }
    Prune(spec, store);
    return store.db.get();
}

void CloseAllStores() {
    OpenStores().clear();
}

}  // namespace msgrelay::dbbridge
