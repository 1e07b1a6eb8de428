/*
 * Keeps MMS handset accounts in an SQLite file in the private data directory and answers
 * provisioning requests for them. Each call opens the database through OpenHandsets, which creates
 * the table if it is missing. Add and modify check the number and the alias inside one transaction
 * and commit only after their write succeeds. A result carries either an error text or the
 * handset's number. FindHandset and CheckHandsetPassword are plain lookups and return nothing or
 * false when no row matches.
 */
#include "admin/provisioning_handsets.h"

#include "accounts/account_admin.h"
#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"
#include "sqlitekit/database.h"

namespace msgrelay::admin {
namespace {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;
using sqlitekit::Transaction;

// Label that every debug log line from this file carries.
constexpr const char* kSource = "ProcessProvisionRequest";
constexpr const char* kHandsetsFileName = "HANDSETS.DB";
// The alias column compares with NOCASE, so the lookup in AliasOwner matches "Bob" against "BOB".
// Being UNIQUE, it also lets any number of rows have a NULL alias.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS handsets ("
    " number TEXT PRIMARY KEY,"
    " alias TEXT UNIQUE COLLATE NOCASE,"  // NULL: no alias
    " password_hash TEXT NOT NULL,"
    " full_name TEXT NOT NULL DEFAULT '',"
    " limit_day INTEGER NOT NULL DEFAULT 0,"
    " limit_month INTEGER NOT NULL DEFAULT 0)";

// Returns an invalid Database when the file cannot be opened or the schema cannot be applied.
// Callers therefore test validity before doing anything else.
Database OpenHandsets() {
    Database db = Database::Open(PrivateDataDirectory() + kHandsetsFileName, OpenMode::kCreate,
                                 platform::kPrivateFileMode);
    if (!db.Valid() || !db.Exec(kSchema)) {
        return Database();
    }
    return db;
}

// A refusal: ok stays false and only the error text is set.
ProvisionResult Failed(std::string error) {
    ProvisionResult result;
    result.error = std::move(error);
    return result;
}

// A success reports the handset's number as the account.
ProvisionResult Done(std::string_view number) {
    ProvisionResult result;
    result.ok = true;
    result.account = std::string(number);
    return result;
}

// A result of zero or less from AcctHashPassword is a failure and yields nullopt. Callers then
// refuse the request instead of storing an empty hash.
std::optional<std::string> Hash(const std::string& password) {
    char stored[ACCT_PASSWORD_HASH_SIZE];
    if (AcctHashPassword(password.c_str(), 1, stored, sizeof stored) <= 0) {
        return std::nullopt;
    }
    return std::string(stored);
}

// The number of the handset whose alias is `alias` (without regard to case), or "".
std::string AliasOwner(const Database& db, std::string_view alias) {
    // Only one row can match, because the alias column is UNIQUE. When there is no row, the result
    // is "", which no stored number equals, since numbers are never empty.
    Statement query(db, "SELECT number FROM handsets WHERE alias = ?1");
    query.Bind(1, alias);
    return query.Step() == SQLITE_ROW ? std::string(query.Text(0)) : std::string();
}

bool Exists(const Database& db, std::string_view number) {
    Statement query(db, "SELECT 1 FROM handsets WHERE number = ?1");
    query.Bind(1, number);
    return query.Step() == SQLITE_ROW;
}

// The alias check shared by add and modify: valid, and nobody else's.
std::optional<std::string> AliasProblem(const Database& db, std::string_view number,
                                        const std::optional<std::string>& alias) {
    // An absent or empty alias means no alias, so nothing is checked.
    if (!alias || alias->empty()) {
        return std::nullopt;
    }
    if (!accounts::IsValidAccountName(*alias)) {
        return "Invalid Name";
    }
    const std::string owner = AliasOwner(db, *alias);
    // The alias belonging to `number` itself is not a conflict. This lets a modify resend the
    // handset's current alias unchanged.
    if (!owner.empty() && owner != number) {
        return "Name " + *alias + " already defined";
    }
    return std::nullopt;
}

}  // namespace

ProvisionResult ProvisionAddHandset(std::string_view number, const HandsetFields& fields) {
    if (number.empty()) {
        return Failed("No PhoneNumber specified");
    }
    if (!IsValidSdkLinkNumber(number)) {
        return Failed("Invalid PhoneNumber");
    }
    if (!fields.password || fields.password->empty()) {
        return Failed("No Password specified");
    }
    const Database db = OpenHandsets();
    if (!db) {
        return Failed("Unable to access user database");
    }
    // The existence and alias checks share the transaction with the insert. An early return leaves
    // it uncommitted.
    Transaction transaction(db.Get());
    if (!transaction.Open()) {
        return Failed("Unable to access user database");
    }
    if (Exists(db, number)) {
        return Failed("PhoneNumber " + std::string(number) + " already defined");
    }
    if (const auto problem = AliasProblem(db, number, fields.alias)) {
        return Failed(*problem);
    }
    // The hash is computed before binding. A failure binds a null pointer, and the `!hash` test
    // below stops the insert from running.
    const auto hash = Hash(*fields.password);
    Statement insert(db,
                     "INSERT INTO handsets (number, alias, password_hash, full_name, limit_day,"
                     " limit_month) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // An empty alias is stored as NULL, not "". Many handsets without an alias then do not collide
    // on the UNIQUE column. Missing limits are stored as 0.
    insert.Bind(1, number)
        .Bind(2, fields.alias && !fields.alias->empty() ? fields.alias->c_str() : nullptr)
        .Bind(3, hash ? hash->c_str() : nullptr)
        .Bind(4, std::string_view(fields.fullName.value_or("")))
        .Bind(5, int64_t{fields.limitPerDay.value_or(0)})
        .Bind(6, int64_t{fields.limitPerMonth.value_or(0)});
    if (!hash || !insert.Run() || !transaction.Commit()) {
        return Failed("Error adding user");
    }
    DebugLogF(kSource, "Handset %.*s added", static_cast<int>(number.size()), number.data());
    return Done(number);
}

ProvisionResult ProvisionModifyHandset(std::string_view number, const HandsetFields& fields) {
    if (number.empty()) {
        return Failed("No PhoneNumber specified");
    }
    // A password may be left out, but one given empty is refused.
    if (fields.password && fields.password->empty()) {
        return Failed("No Password specified");
    }
    const Database db = OpenHandsets();
    // A number that is not a valid SDK link number is reported as not found, like an unknown one.
    // The database error is reported only when the open itself failed.
    if (!db || !IsValidSdkLinkNumber(number)) {
        return Failed(db ? "User " + std::string(number) + " not found"
                         : std::string("Unable to access user database"));
    }
    Transaction transaction(db.Get());
    if (!transaction.Open()) {
        return Failed("Unable to access user database");
    }
    if (!Exists(db, number)) {
        return Failed("User " + std::string(number) + " not found");
    }
    if (const auto problem = AliasProblem(db, number, fields.alias)) {
        return Failed(*problem);
    }
    // Each field given, in one statement: a field not given keeps its value.
    const auto hash = fields.password ? Hash(*fields.password) : std::nullopt;
    // A given password whose hash fails aborts the change before any field is written.
    if (fields.password && !hash) {
        return Failed("Error modifying user");
    }
    // ?2 says whether an alias was given at all. An alias given as "" becomes NULL through NULLIF
    // and so removes it. An alias not given leaves the column as it is. Every other column keeps
    // its value when its parameter is a null pointer.
    Statement update(db,
                     "UPDATE handsets SET"
                     " alias = CASE WHEN ?2 THEN NULLIF(?3, '') ELSE alias END,"
                     " password_hash = COALESCE(?4, password_hash),"
                     " full_name = COALESCE(?5, full_name),"
                     " limit_day = COALESCE(?6, limit_day),"
                     " limit_month = COALESCE(?7, limit_month)"
                     " WHERE number = ?1");
    update.Bind(1, number)
        .Bind(2, int64_t{fields.alias ? 1 : 0})
        .Bind(3, std::string_view(fields.alias.value_or("")))
        .Bind(4, hash ? hash->c_str() : nullptr)
        .Bind(5, fields.fullName ? fields.fullName->c_str() : nullptr);
    // A limit not given is bound as a null text pointer, so its COALESCE keeps the stored limit.
    // Given 0, the limit is stored as 0.
    if (fields.limitPerDay) {
        update.Bind(6, int64_t{*fields.limitPerDay});
    } else {
        update.Bind(6, static_cast<const char*>(nullptr));
    }
    if (fields.limitPerMonth) {
        update.Bind(7, int64_t{*fields.limitPerMonth});
    } else {
        update.Bind(7, static_cast<const char*>(nullptr));
    }
    if (!update.Run() || !transaction.Commit()) {
        return Failed("Error modifying user");
    }
    return Done(number);
}

ProvisionResult ProvisionDeleteHandset(std::string_view number) {
    if (number.empty()) {
        return Failed("No PhoneNumber specified");
    }
    const Database db = OpenHandsets();
    if (!db) {
        return Failed("Unable to access user database");
    }
    // An unknown number is refused here, so a DELETE that matched nothing is never reported as
    // done.
    if (!Exists(db, number)) {
        return Failed("User " + std::string(number) + " not found");
    }
    Statement remove(db, "DELETE FROM handsets WHERE number = ?1");
    remove.Bind(1, number);
    if (!remove.Run()) {
        return Failed("Error deleting user");
    }
    return Done(number);
}

std::optional<HandsetRecord> FindHandset(std::string_view number) {
    const Database db = OpenHandsets();
    // A handset without an alias reads back as "" because of COALESCE. The limits are narrowed
    // back to 32 bits, the width they are provisioned with.
    Statement query(db,
                    "SELECT number, COALESCE(alias, ''), full_name, limit_day, limit_month"
                    " FROM handsets WHERE number = ?1");
    query.Bind(1, number);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    HandsetRecord record;
    record.number = query.Text(0);
    record.alias = query.Text(1);
    record.fullName = query.Text(2);
    record.limitPerDay = static_cast<int32_t>(query.Int(3));
    record.limitPerMonth = static_cast<int32_t>(query.Int(4));
    return record;
}

bool CheckHandsetPassword(std::string_view number, std::string_view password) {
    const Database db = OpenHandsets();
    Statement query(db, "SELECT password_hash FROM handsets WHERE number = ?1");
    query.Bind(1, number);
    // When no row matches, the result is false without the stored hash being consulted.
    return query.Step() == SQLITE_ROW && AcctCheckPassword(std::string(query.Text(0)).c_str(),
                                                           std::string(password).c_str(), 1) != 0;
}

}  // namespace msgrelay::admin
