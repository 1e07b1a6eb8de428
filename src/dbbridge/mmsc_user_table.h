// The MMSC handset user table: its schema, the checks a record passes before it is written,
// and the conversion between rows and MmscUserRecord. Shared by the user entry points and the
// migration from an older user database.
#pragma once

#include <optional>
#include <string_view>

#include "dbbridge/dbbridge.h"
#include "dbbridge/stores.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

extern const StoreLayout kMmscUserStore;

// The columns every user query selects, in the order ReadUserRow expects.
inline constexpr std::string_view kUserColumns =
    "number, alias, password_hash, full_name, email, limit_per_day, limit_per_month";

// A record's fields once checked: terminated inside their fields, no control characters, a
// number present, a password hash that is empty or in the stored form of acctstore.
struct CheckedUser {
    std::string_view number;
    std::string_view alias;
    std::string_view passwordHash;
    std::string_view fullName;
    std::string_view email;
    int msgLimitPerDay = 0;
    int msgLimitPerMonth = 0;
};

std::optional<CheckedUser> CheckUser(const MmscUserRecord& record);

// Fills `out` from the current row of a statement that selected kUserColumns. False when a
// stored value does not fit its field.
bool ReadUserRow(const sqlitekit::Statement& row, MmscUserRecord& out);

// Binds a checked user to parameters 1 to 7 in kUserColumns order (an empty alias as NULL).
void BindUser(sqlitekit::Statement& statement, const CheckedUser& user);

}  // namespace msgrelay::dbbridge
