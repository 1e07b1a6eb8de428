#include "acctstore/message_id_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "sqlitekit/database.h"

namespace msgrelay::acctstore {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;
using sqlitekit::Transaction;

namespace {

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
    // The look-up wants the newest entry of an id; with the time in the index it reads that
    // entry straight from the index instead of sorting the matches. Files made with the older
    // index get the new one the first time they are written to.
    "CREATE INDEX IF NOT EXISTS message_ids_by_id ON message_ids (route, smsc_id, submitted);"
    "DROP INDEX IF EXISTS message_ids_lookup;";

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

struct MessageIdFiles::Connection {
    Database db;
    Statement insert;  // prepared on first write
    Statement find;    // prepared on first look-up
    uint64_t lastUse = 0;
};

MessageIdFiles::MessageIdFiles() = default;
MessageIdFiles::~MessageIdFiles() = default;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

std::string DayFileName(int64_t ms, int daysBack) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm day{};
    localtime_r(&seconds, &day);
    if (daysBack != 0) {
        day.tm_mday -= daysBack;
        day.tm_hour = 12;  // midday: a daylight-saving change cannot move it across midnight
        day.tm_min = 0;
        day.tm_sec = 0;
        day.tm_isdst = -1;
        mktime(&day);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.DB", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return name;
}

MessageIdFiles::Connection* MessageIdFiles::Get(const std::string& path, bool create) {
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
        auto entry = std::make_unique<Connection>();
        entry->db = std::move(db);
        it = open_.emplace(path, std::move(entry)).first;
    }
    it->second->lastUse = ++useCounter_;
    return it->second.get();
}

bool MessageIdFiles::Write(const std::string& path,
                           const std::vector<const MessageIdEntry*>& entries) {
    std::lock_guard lock(mutex_);
    Connection* db = Get(path, true);
    if (db == nullptr) {
        // The directory is made once per change of settings; one removed since is made again.
        if (!platform::CreateDirectories(DirectoryOf(path)) || (db = Get(path, true)) == nullptr) {
            return false;
        }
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
    Transaction transaction(db->db.Get());
    if (!transaction.Open()) {
        return false;
    }
    for (const MessageIdEntry* entry : entries) {
        db->insert.Bind(1, entry->route);
        db->insert.Bind(2, entry->smscId);
        db->insert.Bind(3, entry->gatewayId);
        db->insert.Bind(4, entry->account);
        db->insert.Bind(5, entry->sender);
        db->insert.Bind(6, entry->recipient);
        db->insert.Bind(7, entry->submittedMs);
        const bool done = db->insert.Step() == SQLITE_DONE;
        db->insert.Reset();
        if (!done) {
            return false;  // the transaction rolls back: a batch is stored whole or not at all
        }
    }
    return transaction.Commit();
}

bool MessageIdFiles::Find(const std::string& dir, int retainDays, const std::string& route,
                          const std::string& smscId, MessageIdEntry& found) {
    const int64_t now = NowMs();
    std::lock_guard lock(mutex_);
    for (int daysBack = 0; daysBack <= retainDays; ++daysBack) {
        const std::string path = dir + DayFileName(now, daysBack);
        struct stat st {};
        if (open_.find(path) == open_.end() && stat(path.c_str(), &st) != 0) {
            continue;
        }
        Connection* db = Get(path, false);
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
            found.route = route;
            found.smscId = smscId;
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

void MessageIdFiles::CloseAll() {
    std::lock_guard lock(mutex_);
    open_.clear();
}

}  // namespace msgrelay::acctstore
