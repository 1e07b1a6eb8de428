/*
 * Holds the user table's layout and the three steps user writes and reads go through. CheckUser
 * turns an MmscUserRecord into string views that point into the record's own fields. BindUser
 * binds those views to an insert's parameters, and ReadUserRow fills a record back from a selected
 * row. A CheckedUser's views are valid only while the record they were made from lives and is
 * unchanged.
 */
#include "dbbridge/mmsc_user_table.h"

#include "dbbridge/text_rules.h"

namespace msgrelay::dbbridge {

using sqlitekit::Statement;

// Aliases are unique only among records that have one: an empty alias is stored as NULL.
const StoreLayout kMmscUserStore = {
    "MMSCUSERS.DB",
    StoreDirectory::kMmscData,
    0600,
    "CREATE TABLE IF NOT EXISTS mmsc_users("
    " number TEXT PRIMARY KEY NOT NULL,"
    " alias TEXT UNIQUE COLLATE NOCASE,"
    " password_hash TEXT NOT NULL DEFAULT '',"
    " full_name TEXT NOT NULL DEFAULT '',"
    " email TEXT NOT NULL DEFAULT '',"
    " limit_per_day INTEGER NOT NULL DEFAULT 0,"
    " limit_per_month INTEGER NOT NULL DEFAULT 0)",
    {},
};

namespace {

// Passes only a field whose terminator lies inside the array and whose text has no control
// characters; the password hash skips this test and is checked for acctstore's stored form
// instead.
template <size_t N>
std::optional<std::string_view> PlainField(const char (&field)[N]) {
    const auto text = FieldText(field);
    if (!text || !IsPlainText(*text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<CheckedUser> CheckUser(const MmscUserRecord& record) {
    const auto number = PlainField(record.number);
    const auto alias = PlainField(record.alias);
    const auto passwordHash = FieldText(record.passwordHash);
    const auto fullName = PlainField(record.fullName);
    const auto email = PlainField(record.email);
    // The whole record is refused when any field lacks its terminator or holds a control
    // character, or when the number is empty; alias, full name and email may be empty.
    if (!number || number->empty() || !alias || !passwordHash || !fullName || !email) {
        return std::nullopt;
    }
    // FieldText found the terminator, so the hash's text is a C string.
    if (!passwordHash->empty() && AcctIsPasswordHash(passwordHash->data()) == 0) {
        return std::nullopt;
    }
    return CheckedUser{*number,
                       *alias,
                       *passwordHash,
                       *fullName,
                       *email,
                       record.msgLimitPerDay,
                       record.msgLimitPerMonth};
}

bool ReadUserRow(const Statement& row, MmscUserRecord& out) {
    out = MmscUserRecord{};
    const bool fits = CopyOut(row.Text(0), out.number) && CopyOut(row.Text(1), out.alias) &&
                      CopyOut(row.Text(2), out.passwordHash) &&
                      CopyOut(row.Text(3), out.fullName) && CopyOut(row.Text(4), out.email);
    // The limits are not part of the fit test: they are taken as stored, cast to int, without any
    // range check.
    out.msgLimitPerDay = static_cast<int>(row.Int(5));
    out.msgLimitPerMonth = static_cast<int>(row.Int(6));
    return fits;
}

void BindUser(Statement& statement, const CheckedUser& user) {
    statement.Bind(1, user.number);
    if (user.alias.empty()) {
        statement.Bind(2, static_cast<const char*>(nullptr));
    } else {
        statement.Bind(2, user.alias);
    }
    statement.Bind(3, user.passwordHash)
        .Bind(4, user.fullName)
        .Bind(5, user.email)
        .Bind(6, int64_t{user.msgLimitPerDay})
        .Bind(7, int64_t{user.msgLimitPerMonth});
}

}  // namespace msgrelay::dbbridge
