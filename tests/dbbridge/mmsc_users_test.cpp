// The MMSC handset user store: uniqueness of numbers and aliases, ordered access, changes,
// password hashing, refused records and where the database lives.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

// Builds a valid record; strncpy leaves the last byte of each field from the zeroed record, so
// long input is cut rather than left unterminated. Email follows the number and the limits are 10
// and 200, so ExpectSameUser compares non-empty values.
MmscUserRecord User(const std::string& number, const std::string& alias,
                    const std::string& fullName = "Handset") {
    MmscUserRecord record{};
    std::strncpy(record.number, number.c_str(), sizeof record.number - 1);
    std::strncpy(record.alias, alias.c_str(), sizeof record.alias - 1);
    std::strncpy(record.fullName, fullName.c_str(), sizeof record.fullName - 1);
    std::strncpy(record.email, (number + "@mms.example").c_str(), sizeof record.email - 1);
    record.msgLimitPerDay = 10;
    record.msgLimitPerMonth = 200;
    return record;
}

// Compares every stored field, the password hash included.
void ExpectSameUser(const MmscUserRecord& actual, const MmscUserRecord& expected) {
    EXPECT_STREQ(actual.number, expected.number);
    EXPECT_STREQ(actual.alias, expected.alias);
    EXPECT_STREQ(actual.passwordHash, expected.passwordHash);
    EXPECT_STREQ(actual.fullName, expected.fullName);
    EXPECT_STREQ(actual.email, expected.email);
    EXPECT_EQ(actual.msgLimitPerDay, expected.msgLimitPerDay);
    EXPECT_EQ(actual.msgLimitPerMonth, expected.msgLimitPerMonth);
}

class MmscUserTest : public DbBridgeTest {
protected:
    void SetUp() override { ASSERT_EQ(sqlMMSCOpenUserDB(&db_), 1); }
    void TearDown() override { sqlMMSCCloseUserDB(db_); }

    MmscUserDb* db_ = nullptr;
};

// Numbers match exactly and aliases regardless of case; a duplicate number, or an alias equal
// apart from case, is refused with 0 and leaves one record. Neither lookup matches a part: a
// number without its plus or a shortened alias finds nothing.
TEST_F(MmscUserTest, AddFindsByNumberAndAliasAndRefusesDuplicates) {
    const MmscUserRecord alice = User("+447700900001", "Alice");
    ASSERT_EQ(sqlMMSCAddUser(db_, &alice), 1);

    MmscUserRecord found{};
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "+447700900001", &found), 1);
    ExpectSameUser(found, alice);
    found = {};
    ASSERT_EQ(sqlMMSCFindAlias(db_, "aLICE", &found), 1);
    ExpectSameUser(found, alice);

    const MmscUserRecord sameNumber = User("+447700900001", "other");
    const MmscUserRecord sameAlias = User("+447700900002", "ALICE");
    EXPECT_EQ(sqlMMSCAddUser(db_, &sameNumber), 0);
    EXPECT_EQ(sqlMMSCAddUser(db_, &sameAlias), 0);
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 1u);

    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "447700900001", &found), 0);
    EXPECT_EQ(sqlMMSCFindAlias(db_, "Alic", &found), 0);
}

// An empty alias is not unique: two users may have it, and looking it up finds no one.
TEST_F(MmscUserTest, UsersWithoutAliasDoNotCollide) {
    const MmscUserRecord first = User("100", "");
    const MmscUserRecord second = User("200", "");
    ASSERT_EQ(sqlMMSCAddUser(db_, &first), 1);
    ASSERT_EQ(sqlMMSCAddUser(db_, &second), 1);
    MmscUserRecord found{};
    EXPECT_EQ(sqlMMSCFindAlias(db_, "", &found), 0);
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 2u);
}

// Added out of order; records come back by index in number order, and FindUserRecordNumber gives
// the same index. Index 3 is past the end, and 150, which would sort between, is absent.
TEST_F(MmscUserTest, RecordsComeInNumberOrderWithTheirPosition) {
    for (const char* number : {"300", "100", "200"}) {
        const MmscUserRecord user = User(number, std::string("a") + number);
        ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);
    }
    const std::vector<std::string> expected = {"100", "200", "300"};
    for (unsigned i = 0; i < expected.size(); ++i) {
        MmscUserRecord record{};
        ASSERT_EQ(sqlMMSCGetUserRecord(db_, i, &record), 1) << i;
        // The char array compares through std::string's operator==.
        EXPECT_EQ(record.number, expected[i]);
        unsigned index = 99;
        ASSERT_EQ(sqlMMSCFindUserRecordNumber(db_, expected[i].c_str(), &index), 1);
        EXPECT_EQ(index, i);
    }
    MmscUserRecord record{};
    EXPECT_EQ(sqlMMSCGetUserRecord(db_, 3, &record), 0);
    unsigned index = 0;
    EXPECT_EQ(sqlMMSCFindUserRecordNumber(db_, "150", &index), 0);
}

// AddOrModify adds a missing number and otherwise replaces every field, a new alias, password hash
// and a zero daily limit included; the old alias is freed. Changing to an alias held by another
// user, in any case, is refused and leaves the record as it was.
TEST_F(MmscUserTest, AddOrModifyReplacesEveryFieldButKeepsAliasesUnique) {
    const MmscUserRecord alice = User("100", "alice");
    const MmscUserRecord bob = User("200", "bob");
    ASSERT_EQ(sqlMMSCAddOrModifyUser(db_, &alice), 1);  // adds when missing
    ASSERT_EQ(sqlMMSCAddUser(db_, &bob), 1);

    MmscUserRecord changed = User("100", "alicia", "Alicia Smith");
    std::strcpy(changed.email, "alicia@example.org");
    changed.msgLimitPerDay = 0;
    changed.msgLimitPerMonth = 5;
    ASSERT_EQ(sqlMMSCSetUserPassword(&changed, "new secret"), 1);
    ASSERT_EQ(sqlMMSCAddOrModifyUser(db_, &changed), 1);

    MmscUserRecord found{};
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 1);
    ExpectSameUser(found, changed);
    EXPECT_EQ(sqlMMSCFindAlias(db_, "alice", &found), 0);
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 2u);

    const MmscUserRecord stealsAlias = User("100", "BOB");
    EXPECT_EQ(sqlMMSCAddOrModifyUser(db_, &stealsAlias), 0);
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 1);
    ExpectSameUser(found, changed);
    ASSERT_EQ(sqlMMSCFindAlias(db_, "bob", &found), 1);
    EXPECT_STREQ(found.number, "200");
}

TEST_F(MmscUserTest, DeleteRemovesOnlyThatRecord) {
    for (const char* number : {"100", "200"}) {
        const MmscUserRecord user = User(number, std::string("a") + number);
        ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);
    }
    // The second delete finds nothing and returns 0.
    ASSERT_EQ(sqlMMSCDeleteUser(db_, "100"), 1);
    EXPECT_EQ(sqlMMSCDeleteUser(db_, "100"), 0);
    MmscUserRecord found{};
    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 0);
    EXPECT_EQ(sqlMMSCFindAlias(db_, "a100", &found), 0);
    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "200", &found), 1);
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 1u);

    // The freed alias can be taken again.
    const MmscUserRecord again = User("300", "A100");
    EXPECT_EQ(sqlMMSCAddUser(db_, &again), 1);
}

// Two records with the same password get different hashes, and the first does not contain the
// password; the check is exact, so a change of case, a missing or extra character, or an empty
// text all fail.
TEST_F(MmscUserTest, PasswordIsStoredOnlyAsSaltedHash) {
    constexpr const char* kPassword = "Handset-Pin-4711";
    MmscUserRecord user = User("100", "alice");
    ASSERT_EQ(sqlMMSCSetUserPassword(&user, kPassword), 1);
    MmscUserRecord twin = User("200", "bob");
    ASSERT_EQ(sqlMMSCSetUserPassword(&twin, kPassword), 1);
    EXPECT_STRNE(user.passwordHash, twin.passwordHash) << "each hash has its own salt";
    EXPECT_EQ(std::strstr(user.passwordHash, kPassword), nullptr);
    ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);

    MmscUserRecord found{};
    ASSERT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 1);
    EXPECT_EQ(sqlMMSCCheckUserPassword(&found, kPassword), 1);
    for (const char* wrong : {"handset-pin-4711", "Handset-Pin-471", "Handset-Pin-47111", ""}) {
        EXPECT_EQ(sqlMMSCCheckUserPassword(&found, wrong), 0) << wrong;
    }

    // Nothing on disk holds the password itself.
    sqlSMSCMessageIdCloseAll();
    const auto onDisk = ReadFile(Home("MMSCDATA/MMSCUSERS.DB"));
    ASSERT_TRUE(onDisk.has_value());
    // The hash is found in the file, so the read sees the stored record and the absent password
    // below means something.
    EXPECT_NE(onDisk->find(found.passwordHash), std::string::npos);
    EXPECT_EQ(onDisk->find(kPassword), std::string::npos);

    // An empty password clears the hash, and a record without one matches nothing.
    ASSERT_EQ(sqlMMSCSetUserPassword(&found, ""), 1);
    EXPECT_STREQ(found.passwordHash, "");
    EXPECT_EQ(sqlMMSCCheckUserPassword(&found, ""), 0);
}

// Each case spoils one field of a valid record; Add and AddOrModify must both refuse it, and no
// case may leave a user behind.
TEST_F(MmscUserTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(MmscUserRecord&);
    };
    const Case cases[] = {
        {"empty number", [](MmscUserRecord& r) { r.number[0] = '\0'; }},
        {"line break in number", [](MmscUserRecord& r) { std::strcpy(r.number, "100\r\n"); }},
        {"control character in alias", [](MmscUserRecord& r) { std::strcpy(r.alias, "a\tb"); }},
        {"unterminated full name",
         [](MmscUserRecord& r) { std::memset(r.fullName, 'x', sizeof r.fullName); }},
        {"clear password in hash field",
         [](MmscUserRecord& r) { std::strcpy(r.passwordHash, "secret"); }},
        {"hash cut short",
         [](MmscUserRecord& r) {
             // ASSERT works inside this lambda because it returns void; the case starts from a
             // real hash.
             ASSERT_EQ(sqlMMSCSetUserPassword(&r, "secret"), 1);
             // Dropping the last character gives a hash one character short.
             r.passwordHash[std::strlen(r.passwordHash) - 1] = '\0';
         }},
    };
    for (const Case& c : cases) {
        MmscUserRecord record = User("100", "alice");
        // The unterminated full name fills the whole field with no terminator, so the store must
        // refuse it without reading past the field.
        c.spoil(record);
        EXPECT_EQ(sqlMMSCAddUser(db_, &record), 0) << c.what;
        EXPECT_EQ(sqlMMSCAddOrModifyUser(db_, &record), 0) << c.what;
    }
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 0u);
}

// Quotes and SQL text in alias and name are stored and matched as plain text: only the exact alias
// finds the record, a different quoted condition finds nothing, and both rows remain.
TEST_F(MmscUserTest, QuotesAndSqlTextAreStoredVerbatim) {
    const std::string alias = "x' OR '1'='1";
    const std::string name = "O'Brien \"Bob\"; DROP TABLE mmsc_users; --";
    const MmscUserRecord user = User("100", alias, name);
    const MmscUserRecord other = User("200", "plain");
    ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);
    ASSERT_EQ(sqlMMSCAddUser(db_, &other), 1);

    MmscUserRecord found{};
    ASSERT_EQ(sqlMMSCFindAlias(db_, alias.c_str(), &found), 1);
    ExpectSameUser(found, user);
    EXPECT_EQ(sqlMMSCFindAlias(db_, "y' OR 'a'='a", &found), 0);
    EXPECT_EQ(sqlMMSCGetUserCount(db_), 2u);
}

// The handle from OpenUserDB stays usable after CloseAll; a null handle makes each call return 0,
// and OpenUserDB refuses a null out pointer.
TEST_F(MmscUserTest, HandleOutlivesCloseAllAndDeadHandlesFail) {
    const MmscUserRecord user = User("100", "alice");
    ASSERT_EQ(sqlMMSCAddUser(db_, &user), 1);
    sqlSMSCMessageIdCloseAll();
    MmscUserRecord found{};
    EXPECT_EQ(sqlMMSCFindUserRecord(db_, "100", &found), 1);

    EXPECT_EQ(sqlMMSCFindUserRecord(nullptr, "100", &found), 0);
    EXPECT_EQ(sqlMMSCGetUserCount(nullptr), 0u);
    EXPECT_EQ(sqlMMSCAddUser(nullptr, &user), 0);
    EXPECT_EQ(sqlMMSCOpenUserDB(nullptr), 0);
}

// Where MMSCUSERS.DB lives: [MMSC] DataDir of MMSC.INI, else MMSCDATA under the program data.
TEST_F(DbBridgeTest, UserDatabaseFollowsMmscDataDirectory) {
    // Absolute location for the last case, outside the program data.
    TempDir elsewhere;
    struct Case {
        std::string dataDir;      // written to MMSC.INI; empty writes no key
        std::string existingDir;  // made before the first open, when not empty
        std::string expected;     // the database file, absolute or under the program data
    };
    // No key gives MMSCDATA; an existing MmscData directory is used instead of a new MMSCDATA; a
    // relative DataDir lands under the program data; backslashes become slashes and the trailing
    // separator is dropped; an absolute path is used as given.
    const Case cases[] = {
        {"", "", "MMSCDATA/MMSCUSERS.DB"},
        {"", "MmscData", "MmscData/MMSCUSERS.DB"},  // an existing spelling is kept
        {"handsets", "", "handsets/MMSCUSERS.DB"},
        {"handsets\\mms\\", "", "handsets/mms/MMSCUSERS.DB"},
        {elsewhere.Path() + "users", "", elsewhere / "users/MMSCUSERS.DB"},
    };
    for (const Case& c : cases) {
        // Each case gets its own program data and INI, overriding the fixture's.
        TempDir home;
        ScopedEnv homeVariable("MSGRELAY_HOME", home.Path());
        const std::string ini = home / "MMSC.INI";
        WriteFile(ini,
                  c.dataDir.empty() ? "[MMSC]\r\n" : "[MMSC]\r\nDataDir=" + c.dataDir + "\r\n");
        MMSCIniSetFilename(ini.c_str());
        if (!c.existingDir.empty()) {
            ASSERT_EQ(mkdir((home / c.existingDir).c_str(), 0750), 0);
        }
        // Relative expectations are placed under this case's home.
        const std::string expected = c.expected.front() == '/' ? c.expected : home / c.expected;

        MmscUserDb* db = nullptr;
        ASSERT_EQ(sqlMMSCOpenUserDB(&db), 1) << c.dataDir;
        const MmscUserRecord user = User("100", "alice");
        EXPECT_EQ(sqlMMSCAddUser(db, &user), 1) << c.dataDir;
        sqlMMSCCloseUserDB(db);
        sqlSMSCMessageIdCloseAll();

        // The file must exist where expected, with permissions 0600.
        EXPECT_EQ(FileMode(expected), 0600) << expected;
        if (!c.existingDir.empty()) {
            // With MmscData present, no MMSCDATA may be created beside it.
            EXPECT_FALSE(Exists(home / "MMSCDATA")) << "a second spelling was created";
        }
    }
}

}  // namespace
}  // namespace msgrelay::testing
