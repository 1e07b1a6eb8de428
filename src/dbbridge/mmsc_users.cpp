// Entry points of the MMSC handset user store. A handle is only a token: the connection
// belongs to the store registry, so sqlSMSCMessageIdCloseAll can close it under an open handle
// and the next call reopens it.
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "dbbridge/dbbridge.h"
#include "dbbridge/mmsc_user_table.h"
#include "dbbridge/text_rules.h"
#include "sqlitekit/database.h"

// Carries no data: a handle's identity is its address, which UserStore looks up in OpenHandles,
// and nothing is ever read from the object itself.
struct MmscUserDb {
    int unused = 0;
};

namespace msgrelay::dbbridge {

using sqlitekit::Statement;

namespace {

// Handles handed out and not yet closed; guarded by StoreMutex().
std::set<const MmscUserDb*>& OpenHandles() {
    static std::set<const MmscUserDb*> handles;
    return handles;
}

// The user table's connection when `handle` is open. The caller holds StoreMutex().
sqlite3* UserStore(const MmscUserDb* handle) {
    // The set is searched before anything else is done with the handle, so a closed or foreign
    // pointer is never dereferenced and yields nullptr instead of the store's connection.
    if (handle == nullptr || OpenHandles().count(handle) == 0) {
        return nullptr;
    }
    return AcquireStore(kMmscUserStore);
}

std::optional<std::string_view> NumberText(const char* number) {
    return CheckedText(number, MMSC_USER_NUMBER_SIZE - 1);
}

// Runs a query that selects kUserColumns and has one text parameter; fills `out` from the
// first row.
int FindOne(MmscUserDb* handle, const char* where, std::string_view key, MmscUserRecord* out) {
    if (out == nullptr) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    // `where` is pasted into the SQL text, so it must be a fixed clause from this file; the key is
    // only ever bound as parameter 1.
    Statement find(UserStore(handle), std::string("SELECT ") + std::string(kUserColumns) +
                                          " FROM mmsc_users " + where);
    find.Bind(1, key);
    // Only the first row is read; number and alias are both unique, so at most one row can match.
    return find.Step() == SQLITE_ROW && ReadUserRow(find, *out) ? 1 : 0;
}

int WriteUser(MmscUserDb* handle, const MmscUserRecord* record, const char* sql) {
    // A null record and a failed check both return 0 before the lock is taken or the store
    // touched.
    const auto user = record != nullptr ? CheckUser(*record) : std::nullopt;
    if (!user) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement write(UserStore(handle), sql);
    BindUser(write, *user);
    return write.Run() ? 1 : 0;
}

}  // namespace
}  // namespace msgrelay::dbbridge

using namespace msgrelay::dbbridge;

extern "C" {

int sqlMMSCOpenUserDB(MmscUserDb** handle) {
    if (handle == nullptr) {
        return 0;
    }
    *handle = nullptr;
    std::lock_guard lock(StoreMutex());
    // The store is acquired before a handle is made, so a database that cannot be opened or
    // created gives no handle at all.
    if (AcquireStore(kMmscUserStore) == nullptr) {
        return 0;
    }
    // The nothrow form turns an allocation failure into a 0 result instead of an exception
    // escaping through the C interface.
    auto* opened = new (std::nothrow) MmscUserDb;
    if (opened == nullptr) {
        return 0;
    }
    OpenHandles().insert(opened);
    *handle = opened;
    return 1;
}

void sqlMMSCCloseUserDB(MmscUserDb* handle) {
    std::lock_guard lock(StoreMutex());
    // Only a handle found in the set is deleted, so closing a handle twice, or passing null or a
    // foreign pointer, deletes nothing.
    if (OpenHandles().erase(handle) != 0) {
        delete handle;
    }
}

int sqlMMSCFindUserRecord(MmscUserDb* handle, const char* number, MmscUserRecord* out) {
    const auto key = NumberText(number);
    return key ? FindOne(handle, "WHERE number = ?1", *key, out) : 0;
}

int sqlMMSCFindAlias(MmscUserDb* handle, const char* alias, MmscUserRecord* out) {
    const auto key = CheckedText(alias, MMSC_USER_ALIAS_SIZE - 1);
    // The comparison uses the column's NOCASE collation, so "Bob" finds the record stored with
    // alias "bob".
    return key ? FindOne(handle, "WHERE alias = ?1", *key, out) : 0;
}

unsigned sqlMMSCGetUserCount(MmscUserDb* handle) {
    std::lock_guard lock(StoreMutex());
    Statement count(UserStore(handle), "SELECT COUNT(*) FROM mmsc_users");
    // An invalid handle or a failed query also gives 0, which cannot be told apart from an empty
    // table.
    return count.Step() == SQLITE_ROW ? static_cast<unsigned>(count.Int(0)) : 0;
}

int sqlMMSCGetUserRecord(MmscUserDb* handle, unsigned index, MmscUserRecord* out) {
    if (out == nullptr) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement get(UserStore(handle), std::string("SELECT ") + std::string(kUserColumns) +
                                         " FROM mmsc_users ORDER BY number LIMIT 1 OFFSET ?1");
    // Each call reruns the query with a plain offset, so a walk from 0 to count - 1 skips or
    // repeats records when users are added or deleted between calls.
    get.Bind(1, int64_t{index});
    return get.Step() == SQLITE_ROW && ReadUserRow(get, *out) ? 1 : 0;
}

int sqlMMSCFindUserRecordNumber(MmscUserDb* handle, const char* number, unsigned* index) {
    const auto key = NumberText(number);
    if (!key || index == nullptr) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    // One query answers both questions: whether the number exists, and how many numbers sort
    // before it in byte order, which is its offset in sqlMMSCGetUserRecord's ORDER BY number. With
    // numbers "100", "200" and "300", "200" gives 1 and 1, so *index becomes 1.
    Statement position(UserStore(handle),
                       "SELECT EXISTS(SELECT 1 FROM mmsc_users WHERE number = ?1),"
                       " (SELECT COUNT(*) FROM mmsc_users WHERE number < ?1)");
    position.Bind(1, *key);
    // A number that does not exist leaves *index unchanged.
    if (position.Step() != SQLITE_ROW || position.Int(0) == 0) {
        return 0;
    }
    *index = static_cast<unsigned>(position.Int(1));
    return 1;
}

int sqlMMSCDeleteUser(MmscUserDb* handle, const char* number) {
    const auto key = NumberText(number);
    if (!key) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    sqlite3* db = UserStore(handle);
    Statement remove(db, "DELETE FROM mmsc_users WHERE number = ?1");
    remove.Bind(1, *key);
    // A successful delete that removed no row still returns 0. sqlite3_changes reports the last
    // statement run on this connection, and the held lock keeps another thread's statement from
    // running in between.
    return remove.Run() && sqlite3_changes(db) > 0 ? 1 : 0;
}

int sqlMMSCAddUser(MmscUserDb* handle, const MmscUserRecord* record) {
    // A UNIQUE conflict, on an existing number or an alias held by another record, makes the
    // insert fail and the call return 0.
    return WriteUser(handle, record,
                     "INSERT INTO mmsc_users(number, alias, password_hash, full_name, email,"
                     " limit_per_day, limit_per_month) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
}

int sqlMMSCAddOrModifyUser(MmscUserDb* handle, const MmscUserRecord* record) {
    // Only a number conflict turns into an update of every field; an alias held by another record
    // still fails the write.
    return WriteUser(handle, record,
                     "INSERT INTO mmsc_users(number, alias, password_hash, full_name, email,"
                     " limit_per_day, limit_per_month) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                     " ON CONFLICT(number) DO UPDATE SET alias = excluded.alias,"
                     " password_hash = excluded.password_hash, full_name = excluded.full_name,"
                     " email = excluded.email, limit_per_day = excluded.limit_per_day,"
                     " limit_per_month = excluded.limit_per_month");
}

int sqlMMSCSetUserPassword(MmscUserRecord* record, const char* password) {
    if (record == nullptr || password == nullptr) {
        return 0;
    }
    // An empty password clears the hash without calling acctstore, leaving a record with no
    // password, which CheckUser accepts and which matches no password.
    if (password[0] == '\0') {
        record->passwordHash[0] = '\0';
        return 1;
    }
    // Handset passwords compare exactly, so they are hashed without case folding. Hashed aside
    // first: a failure leaves the record's current password in place.
    static_assert(MMSC_USER_PASSWORD_HASH_SIZE >= ACCT_PASSWORD_HASH_SIZE);
    char stored[ACCT_PASSWORD_HASH_SIZE];
    if (AcctHashPassword(password, 0, stored, sizeof stored) == 0) {
        return 0;
    }
    return CopyOut(stored, record->passwordHash) ? 1 : 0;
}

int sqlMMSCCheckUserPassword(const MmscUserRecord* record, const char* password) {
    if (record == nullptr || password == nullptr) {
        return 0;
    }
    // FieldText found the terminator, so the hash's text is a C string; "" matches nothing.
    const auto stored = FieldText(record->passwordHash);
    // FieldText fails when the hash field has no terminator, so a record with a damaged hash field
    // matches nothing without reading past the field.
    return stored && AcctCheckPassword(stored->data(), password, 0) != 0 ? 1 : 0;
}

}  // extern "C"
