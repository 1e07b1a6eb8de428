// Message identifiers given by SMSCs, kept so that a receipt finds the gateway's own message.
//
// One SQLite database per local day ("YYYYMMDD.DB", WAL) in the tracking directory: the cleanup
// of old days is a file deletion, and a day's file stays small. A look-up searches today's file,
// then each earlier day back to the retention limit, and only files that exist: a look-up never
// creates a database. The newest entry of a day wins, as an SMSC may reuse an id.
//
// Connections stay open in a small cache, one per file, guarded by one mutex that is held for
// the whole add or look-up: statements of one connection never interleave, and SQLite's busy
// timeout covers writers in other processes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "acctstore/output_buffer.h"
#include "platform/files.h"
#include "sqlitekit/database.h"

namespace msgrelay::acctstore {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;

namespace {

constexpr const char* kDefaultTrackingDir = "SMPPData";
constexpr int kDefaultRetainDays = 15;
constexpr int kMaxRetainDays = 3660;
constexpr std::size_t kMaxOpenDatabases = 32;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS message_ids ("
    " route TEXT NOT NULL COLLATE NOCASE,"
    " smsc_id TEXT NOT NULL,"
    " gateway_id TEXT NOT NULL,"
    " account TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " recipient TEXT NOT NULL,"
    " submitted INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS message_ids_lookup ON message_ids (route, smsc_id);";

struct TrackingDb {
    Database db;
    Statement insert;  // prepared on first add
    Statement find;    // prepared on first look-up
    uint64_t lastUse = 0;
};

struct Found {
    std::string gatewayId, account, sender, recipient;
    int64_t submittedMs = 0;
};

std::string SmsgwValue(const char* key, const char* defaultValue) {
    char buffer[500];
    SMSIniGetProfileString("SMSGW", key, defaultValue, buffer, sizeof buffer);
    return buffer;
}

std::string TrackingDirectory() {
    const std::string dataDir = ProgramDataDirectory();
    std::string dir = SmsgwValue("MessageIDTrackingDir", "");
    if (dir.empty()) {
        // One directory whatever its spelling on disk ("SMPPDATA" is the same directory).
        dir = platform::FindNameNoCase(dataDir, kDefaultTrackingDir).value_or(kDefaultTrackingDir);
    }
    if (dir.front() != '/') {
        dir = dataDir + dir;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

int RetainDays() {
    const long days = std::atol(SmsgwValue("SMPPDataRetainDays", "").c_str());
    if (days <= 0) {
        return kDefaultRetainDays;
    }
    return days > kMaxRetainDays ? kMaxRetainDays : static_cast<int>(days);
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// "YYYYMMDD.DB" of the local day `daysBack` days before the day of `ms`.
std::string DayFileName(int64_t ms, int daysBack) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm day{};
    localtime_r(&seconds, &day);
    day.tm_mday -= daysBack;
    day.tm_hour = 12;  // midday: a daylight-saving change cannot move it across midnight
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    mktime(&day);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.DB", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return name;
}

SmsTime ToSmsTime(int64_t ms) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    SmsTime time{};
    time.year = static_cast<unsigned short>(local.tm_year + 1900);
    time.month = static_cast<unsigned short>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<unsigned short>(local.tm_wday);
    time.day = static_cast<unsigned short>(local.tm_mday);
    time.hour = static_cast<unsigned short>(local.tm_hour);
    time.minute = static_cast<unsigned short>(local.tm_min);
    time.second = static_cast<unsigned short>(local.tm_sec);
    time.milliseconds = static_cast<unsigned short>(ms % 1000);
    return time;
}

class TrackingStore {
public:
    bool Add(const std::string& route, const std::string& smscId, const Found& entry);
    bool Find(const std::string& route, const std::string& smscId, Found& found);
    void CloseAll() {
        std::lock_guard lock(mutex_);
        open_.clear();
    }

private:
    // The cached connection of `path`, opened when missing; nullptr when it cannot be opened.
    TrackingDb* Get(const std::string& path, bool create);

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<TrackingDb>> open_;  // guarded by mutex_
    uint64_t useCounter_ = 0;                                  // guarded by mutex_
};

TrackingDb* TrackingStore::Get(const std::string& path, bool create) {
    auto it = open_.find(path);
    if (it == open_.end()) {
        auto db = Database::Open(path, create ? OpenMode::kCreate : OpenMode::kReadWrite,
                                 platform::kFileMode);
        if (!db.Valid()) {
            return nullptr;
        }
        if (create && !(db.UseWal() && db.Exec(kSchema))) {
            return nullptr;
        }
        if (!create) {
            // The file keeps its WAL mode; the sync level belongs to each connection.
            db.Exec("PRAGMA synchronous=NORMAL");
        }
        if (open_.size() >= kMaxOpenDatabases) {
            auto oldest = open_.begin();
            for (auto at = open_.begin(); at != open_.end(); ++at) {
                if (at->second->lastUse < oldest->second->lastUse) {
                    oldest = at;
                }
            }
            open_.erase(oldest);
        }
        auto entry = std::make_unique<TrackingDb>();
        entry->db = std::move(db);
        it = open_.emplace(path, std::move(entry)).first;
    }
    it->second->lastUse = ++useCounter_;
    return it->second.get();
}

bool TrackingStore::Add(const std::string& route, const std::string& smscId, const Found& entry) {
    const std::string dir = TrackingDirectory();
    if (!platform::CreateDirectories(dir)) {
        return false;
    }
    const std::string path = dir + DayFileName(entry.submittedMs, 0);
    std::lock_guard lock(mutex_);
    TrackingDb* db = Get(path, true);
    if (db == nullptr) {
        return false;
    }
    if (!db->insert.Valid()) {
        // A file first opened by a look-up may predate its schema (another process creating it).
        db->db.Exec(kSchema);
        db->insert = Statement(db->db,
                               "INSERT INTO message_ids (route, smsc_id, gateway_id, "
                               "account, sender, recipient, submitted) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!db->insert.Valid()) {
            return false;
        }
    }
    db->insert.Bind(1, route);
    db->insert.Bind(2, smscId);
    db->insert.Bind(3, entry.gatewayId);
    db->insert.Bind(4, entry.account);
    db->insert.Bind(5, entry.sender);
    db->insert.Bind(6, entry.recipient);
    db->insert.Bind(7, entry.submittedMs);
    const bool done = db->insert.Step() == SQLITE_DONE;
    db->insert.Reset();
    return done;
}

bool TrackingStore::Find(const std::string& route, const std::string& smscId, Found& found) {
    const std::string dir = TrackingDirectory();
    const int retainDays = RetainDays();
    const int64_t now = NowMs();
    std::lock_guard lock(mutex_);
    for (int daysBack = 0; daysBack <= retainDays; ++daysBack) {
        const std::string path = dir + DayFileName(now, daysBack);
        struct stat st {};
        if (open_.find(path) == open_.end() && stat(path.c_str(), &st) != 0) {
            continue;
        }
        TrackingDb* db = Get(path, false);
        if (db == nullptr) {
            continue;
        }
        if (!db->find.Valid()) {
            db->find = Statement(db->db,
                                 "SELECT gateway_id, account, sender, recipient, submitted "
                                 "FROM message_ids WHERE route = ?1 AND smsc_id = ?2 "
                                 "ORDER BY submitted DESC, rowid DESC LIMIT 1");
            if (!db->find.Valid()) {
                continue;  // a file without our table yet
            }
        }
        db->find.Bind(1, route);
        db->find.Bind(2, smscId);
        const bool hit = db->find.Step() == SQLITE_ROW;
        if (hit) {
            found.gatewayId = db->find.Text(0);
            found.account = db->find.Text(1);
            found.sender = db->find.Text(2);
            found.recipient = db->find.Text(3);
            found.submittedMs = db->find.Int(4);
        }
        db->find.Reset();
        if (hit) {
            return true;
        }
    }
    return false;
}

TrackingStore& Store() {
    static TrackingStore store;
    return store;
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

int Lookup(const char* route, const char* smscId, SmsMessageIdRecord* out) {
    if (smscId == nullptr || *smscId == '\0') {
        return 0;
    }
    Found found;
    if (!Store().Find(Text(route), smscId, found)) {
        return 0;
    }
    if (out != nullptr) {
        CopyField(found.gatewayId, out->gatewayId, sizeof out->gatewayId);
        CopyField(found.account, out->account, sizeof out->account);
        CopyField(found.recipient, out->recipient, sizeof out->recipient);
        CopyField(found.sender, out->sender, sizeof out->sender);
        out->submitted = ToSmsTime(found.submittedMs);
    }
    return 1;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int SMSCMessageIdAdd(const char* route, const char* smscId, const char* gatewayId,
                     const char* account, const char* sender, const char* recipient) {
    if (smscId == nullptr || *smscId == '\0') {
        return 0;
    }
    const Found entry{Text(gatewayId), Text(account), Text(sender), Text(recipient), NowMs()};
    return Store().Add(Text(route), smscId, entry) ? 1 : 0;
}

int SMSCMessageIdGet(const char* route, const char* key, SmsMessageIdRecord* out) {
    return Lookup(route, key, out);
}

int SMSCMessageIdGet2(const char* routeOrType, const char* smscId, SmsMessageIdRecord* out) {
    return Lookup(routeOrType, smscId, out);
}

int SMSCMessageIdGetQuick(const char* route, const char* smscId, SmsMessageIdRecord* out) {
    return Lookup(route, smscId, out);
}

void SMSCMessageIdCloseAll(void) {
    Store().CloseAll();
}

}  // extern "C"
