// Importing handset users from an older user database.
#include <cstring>
#include <string>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

// Layout of the older user table; alias is unique regardless of case, as the current store treats
// it.
constexpr const char* kOldTable =
    "CREATE TABLE mmsc_users(number TEXT PRIMARY KEY NOT NULL, alias TEXT UNIQUE COLLATE NOCASE,"
    " password_hash TEXT NOT NULL DEFAULT '', full_name TEXT NOT NULL DEFAULT '',"
    " email TEXT NOT NULL DEFAULT '', limit_per_day INTEGER NOT NULL DEFAULT 0,"
    " limit_per_month INTEGER NOT NULL DEFAULT 0);";

// Opens the current store before each test and closes it after, so migrated users are visible
// through db_.
class MigrationTest : public DbBridgeTest {
protected:
    void SetUp() override { ASSERT_EQ(sqlMMSCOpenUserDB(&db_), 1); }
    void TearDown() override { sqlMMSCCloseUserDB(db_); }

    void AddCurrent(const char* number, const char* alias, const char* fullName) {
        MmscUserRecord user{};
        std::strcpy(user.number, number);
        std::strcpy(user.alias, alias);
        std::strcpy(user.fullName, fullName);
        ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);
    }

    MmscUserDb* db_ = nullptr;
};

// Expected outcome per old row: 100 already exists and is kept as is, 200 is imported, 300 holds a
// clear password and is skipped, 400 has alias DAVE, which matches the current dave regardless of
// case, and is skipped. So one import and three users: 100, 500 and 200.
TEST_F(MigrationTest, ImportsNewUsersAndKeepsCurrentOnes) {
    MmscUserRecord hashed{};
    // The hash comes from the bridge itself, so the imported row passes the later password check.
    ASSERT_EQ(sqlMMSCSetUserPassword(&hashed, "pin"), 1);
    const std::string oldPath = Home("OLDUSERS.DB");
    RunSql(oldPath, kOldTable);
    RunSql(oldPath,
           ("INSERT INTO mmsc_users VALUES('100', 'old-alice', '', 'Old Alice', '', 1, 2);"
            "INSERT INTO mmsc_users VALUES('200', 'bob', '" +
            std::string(hashed.passwordHash) +
            "', 'Bob', 'bob@example.org', 3, 4);"
            "INSERT INTO mmsc_users VALUES('300', 'carol', 'clear-text', 'Carol', '', 0, 0);"
            "INSERT INTO mmsc_users VALUES('400', 'DAVE', '', 'Alias taken', '', 0, 0);")
               .c_str());
    AddCurrent("100", "alice", "Alice");
    AddCurrent("500", "dave", "Dave");

    // Preset to 99 to show the call writes the count.
    unsigned imported = 99;
    ASSERT_EQ(sqlMMSCMigrateUserDB(oldPath.c_str(), &imported), 1);
    EXPECT_EQ(imported, 1u);

    MmscUserRecord found{};
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "200", &found), 1);
    EXPECT_STREQ(found.alias, "bob");
    EXPECT_STREQ(found.email, "bob@example.org");
    EXPECT_EQ(found.msgLimitPerMonth, 4);
    EXPECT_EQ(sqlMMSCCheckUserPassword(&found, "pin"), 1);
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 1);
    EXPECT_STREQ(found.fullName, "Alice") << "the current record wins";
    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "300", &found), 0) << "a clear password is never imported";
    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "400", &found), 0) << "its alias is taken";
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 3u);

    // A second run finds nothing new.
    ASSERT_EQ(sqlMMSCMigrateUserDB(oldPath.c_str(), &imported), 1);
    // User 200 now exists, so nothing is imported.
    EXPECT_EQ(imported, 0u);
}

// A missing, empty or table-less source, or the store itself, is nothing to migrate and succeeds;
// a file that is no database, or a table lacking columns, fails. Either way no user is imported.
TEST_F(MigrationTest, NothingToMigrateSucceedsAndUnreadableSourcesFail) {
    RunSql(Home("EMPTY.DB"), "CREATE TABLE other(x INTEGER);");
    RunSql(Home("NARROW.DB"),
           "CREATE TABLE mmsc_users(number TEXT PRIMARY KEY, alias TEXT);"
           "INSERT INTO mmsc_users VALUES('100', 'a');");
    WriteFile(Home("TEXT.DB"), std::string(200, 'x'));
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"", 1},
        {Home("MISSING.DB"), 1},
        {Home("EMPTY.DB"), 1},               // no user table
        {Home("MMSCDATA/MMSCUSERS.DB"), 1},  // the store itself
        {Home("TEXT.DB"), 0},                // not a database
        {Home("NARROW.DB"), 0},              // the table lacks columns
    };
    for (const Case& c : cases) {
        unsigned imported = 99;
        EXPECT_EQ(sqlMMSCMigrateUserDB(c.path.c_str(), &imported), c.result) << c.path;
        EXPECT_EQ(imported, 0u) << c.path;
    }
    // A null path and a null count are accepted.
    EXPECT_EQ(sqlMMSCMigrateUserDB(nullptr, nullptr), 1);
    // Reading a missing source must not create it.
    EXPECT_FALSE(Exists(Home("MISSING.DB")));
    // None of the sources added a user.
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 0u);
}

}  // namespace
}  // namespace msgrelay::testing
