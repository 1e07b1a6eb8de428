// SMS account records in "USERS.DB" (private data directory, mode 0600): one row per account,
// one column per record field, the name as a case-insensitive primary key so that "Alice" and
// "alice" are one account and the index order is the name order people expect.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "acctstore/output_buffer.h"
#include "platform/files.h"
#include "sqlitekit/database.h"

// The object behind the opaque pointer that SMSOpenUserFile returns and SMSCloseUserFile deletes;
// SMSAddUser and SMSDeleteUser check `writable` before any SQL runs.
struct SmsUserFile {
    msgrelay::sqlitekit::Database db;  // invalid: a read-only open of a store not created yet
    bool writable = false;
};

namespace msgrelay::acctstore {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;

namespace {

constexpr const char* kUsersFileName = "USERS.DB";

// Every column is NOT NULL with a default, so a row always reads back as text or a number. COLLATE
// NOCASE on name makes the primary key, each "name = ?" comparison and ORDER BY name all ignore
// case.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " name TEXT PRIMARY KEY COLLATE NOCASE,"
    " password_hash TEXT NOT NULL DEFAULT '',"
    " full_name TEXT NOT NULL DEFAULT '',"
    " web_login_disabled INTEGER NOT NULL DEFAULT 0,"
    " smpp_login INTEGER NOT NULL DEFAULT 0,"
    " smtp_login INTEGER NOT NULL DEFAULT 0,"
    " receive_messages INTEGER NOT NULL DEFAULT 0,"
    " admin_flag INTEGER NOT NULL DEFAULT 0,"
    " web_options INTEGER NOT NULL DEFAULT 0,"
    " restricted_ips TEXT NOT NULL DEFAULT '',"
    " forced_senders TEXT NOT NULL DEFAULT '',"
    " throttle_speed TEXT NOT NULL DEFAULT '',"
    " msg_limit_per_day INTEGER NOT NULL DEFAULT 0,"
    " msg_limit_per_month INTEGER NOT NULL DEFAULT 0)";

// This column order fixes the indices ReadRecord reads (0 to 13) and the placeholders ?1 to ?14
// that SMSAddUser binds; reordering one without the others mixes up the fields.
#define USER_COLUMNS                                                              \
    "name, password_hash, full_name, web_login_disabled, smpp_login, smtp_login," \
    " receive_messages, admin_flag, web_options, restricted_ips, forced_senders," \
    " throttle_speed, msg_limit_per_day, msg_limit_per_month"

// Keeps only the low byte: 257 reads as 1 and 256 as 0.
unsigned char Flag(int64_t value) {
    return static_cast<unsigned char>(value & 0xFF);
}

void ReadRecord(const Statement& row, SmsUserRecord* out) {
    if (out == nullptr) {
        return;
    }
    // Zeroing first leaves at 0 every byte of the record that no column fills.
    std::memset(out, 0, sizeof *out);
    CopyField(row.Text(0), out->name, sizeof out->name);
    CopyField(row.Text(1), out->passwordHash, sizeof out->passwordHash);
    CopyField(row.Text(2), out->fullName, sizeof out->fullName);
    out->webLoginDisabled = Flag(row.Int(3));
    out->smppLogin = Flag(row.Int(4));
    out->smtpLogin = Flag(row.Int(5));
    out->receiveMessages = Flag(row.Int(6));
    out->adminFlag = Flag(row.Int(7));
    out->webOptions = Flag(row.Int(8));
    CopyField(row.Text(9), out->restrictedIPs, sizeof out->restrictedIPs);
    CopyField(row.Text(10), out->forcedSenders, sizeof out->forcedSenders);
    CopyField(row.Text(11), out->throttleSpeed, sizeof out->throttleSpeed);
    // The 64-bit column is narrowed to int; SMSAddUser stores these limits from the record's own
    // fields.
    out->msgLimitPerDay = static_cast<int>(row.Int(12));
    out->msgLimitPerMonth = static_cast<int>(row.Int(13));
}

// Runs a query expected to give at most one record. True when it gave one.
bool QueryOne(Statement& query, SmsUserRecord* out) {
    // Any result other than SQLITE_ROW, an error included, counts as no record and leaves `out`
    // untouched.
    if (query.Step() != SQLITE_ROW) {
        return false;
    }
    ReadRecord(query, out);
    return true;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int SMSOpenUserFile(SmsUserFile** handle, int access) {
    if (handle == nullptr) {
        return 0;
    }
    *handle = nullptr;
    // Only the bit of value 2 in `access` is tested; it asks for write access.
    const bool writable = (access & 2) != 0;
    const std::string path = PrivateDataDirectory() + kUsersFileName;
    auto file = std::make_unique<SmsUserFile>();
    file->writable = writable;
    // A writable open creates the file with the private mode and then ensures the table exists. If
    // either step fails, the call returns 0 and the unique_ptr frees the handle.
    if (writable) {
        file->db = Database::Open(path, OpenMode::kCreate, msgrelay::platform::kPrivateFileMode);
        if (!file->db.Valid() || !file->db.Exec(kSchema)) {
            return 0;
        }
    } else {
        // A read-only open of a store that does not exist yet still returns 1 without creating a
        // file. The handle's db then stays invalid, so every lookup and count gives 0.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            file->db = Database::Open(path, OpenMode::kReadOnly);
            if (!file->db.Valid()) {
                return 0;
            }
        }
    }
    *handle = file.release();
    return 1;
}

int SMSFindUserRecord(SmsUserFile* handle, const char* name, SmsUserRecord* out) {
    if (handle == nullptr || name == nullptr || !handle->db.Valid()) {
        return 0;
    }
    // The name column's NOCASE collation applies, so "ALICE" finds "Alice".
    Statement query(handle->db, "SELECT " USER_COLUMNS " FROM users WHERE name = ?1");
    query.Bind(1, name);
    return QueryOne(query, out) ? 1 : 0;
}

// The index counts from 0 in case-insensitive name order; an index at or past the count gives no
// row and returns 0.
int SMSGetUserRecord(SmsUserFile* handle, unsigned index, SmsUserRecord* out) {
    if (handle == nullptr || !handle->db.Valid()) {
        return 0;
    }
    Statement query(handle->db,
                    "SELECT " USER_COLUMNS " FROM users ORDER BY name LIMIT 1 OFFSET ?1");
    query.Bind(1, static_cast<int64_t>(index));
    return QueryOne(query, out) ? 1 : 0;
}

unsigned SMSGetRecordCount(SmsUserFile* handle) {
    if (handle == nullptr || !handle->db.Valid()) {
        return 0;
    }
    // Gives 0 also when the query fails to produce a row.
    Statement query(handle->db, "SELECT count(*) FROM users");
    return query.Step() == SQLITE_ROW ? static_cast<unsigned>(query.Int(0)) : 0;
}

int SMSAddUser(SmsUserFile* handle, const SmsUserRecord* record) {
    if (handle == nullptr || record == nullptr || !handle->writable || !handle->db.Valid()) {
        return 0;
    }
    const std::string_view name = FieldText(record->name, sizeof record->name);
    // An empty name is refused before any SQL runs.
    if (name.empty()) {
        return 0;
    }
    // REPLACE drops the old row of that name (compared without case) and stores the new one,
    // spelling included.
    Statement insert(handle->db, "INSERT OR REPLACE INTO users (" USER_COLUMNS
                                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
                                 " ?12, ?13, ?14)");
    insert.Bind(1, name);
    insert.Bind(2, FieldText(record->passwordHash, sizeof record->passwordHash));
    insert.Bind(3, FieldText(record->fullName, sizeof record->fullName));
    insert.Bind(4, int64_t{record->webLoginDisabled});
    insert.Bind(5, int64_t{record->smppLogin});
    insert.Bind(6, int64_t{record->smtpLogin});
    insert.Bind(7, int64_t{record->receiveMessages});
    insert.Bind(8, int64_t{record->adminFlag});
    insert.Bind(9, int64_t{record->webOptions});
    insert.Bind(10, FieldText(record->restrictedIPs, sizeof record->restrictedIPs));
    insert.Bind(11, FieldText(record->forcedSenders, sizeof record->forcedSenders));
    insert.Bind(12, FieldText(record->throttleSpeed, sizeof record->throttleSpeed));
    insert.Bind(13, int64_t{record->msgLimitPerDay});
    insert.Bind(14, int64_t{record->msgLimitPerMonth});
    // Only SQLITE_DONE counts as success; any error from the step gives 0.
    return insert.Step() == SQLITE_DONE ? 1 : 0;
}

int SMSDeleteUser(SmsUserFile* handle, const char* name) {
    if (handle == nullptr || name == nullptr || !handle->writable || !handle->db.Valid()) {
        return 0;
    }
    Statement remove(handle->db, "DELETE FROM users WHERE name = ?1");
    remove.Bind(1, name);
    // Returns 1 only when a row was removed, so deleting a name that is not stored returns 0.
    // sqlite3_changes counts the rows changed by the last statement on this connection.
    return remove.Step() == SQLITE_DONE && sqlite3_changes(handle->db.Get()) > 0 ? 1 : 0;
}

// Deleting NULL does nothing, so a handle left NULL by a failed open can be passed here.
void SMSCloseUserFile(SmsUserFile* handle) {
    delete handle;
}

}  // extern "C"
