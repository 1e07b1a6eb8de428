// The SQLite layer shared by acctstore and dbbridge: where an open may and may not create a
// file and with what mode, remembered bind failures, the text binding rules and the rollback of
// an unfinished transaction.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "sqlitekit/database.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

using sqlitekit::Database;
using sqlitekit::OpenMode;
using sqlitekit::Statement;
using sqlitekit::Transaction;

// IF NOT EXISTS makes it harmless to run this against a store that already has the table.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS t(v)";

// Opens run with no umask, so every mode seen on disk is one the code chose.
class SqliteOpenTest : public ::testing::Test {
protected:
    // umask returns the previous mask, which TearDown restores; with a mask of 0 the mode on disk
    // is exactly the one the open asked for.
    void SetUp() override { savedMask_ = umask(0); }
    void TearDown() override { umask(savedMask_); }

    TempDir dir_;

private:
    mode_t savedMask_ = 0;
};

// Returns -1 when the count yields no row, for example on an invalid handle, so a failed query is
// never mistaken for an empty table.
int64_t RowCount(const Database& db) {
    Statement count(db, "SELECT COUNT(*) FROM t");
    return count.Step() == SQLITE_ROW ? count.Int(0) : -1;
}

TEST_F(SqliteOpenTest, OnlyCreateMakesAMissingFile) {
    const struct {
        OpenMode mode;
        bool opens;
    } cases[] = {
        {OpenMode::kReadOnly, false},
        {OpenMode::kReadWrite, false},
        {OpenMode::kCreate, true},
    };
    for (const auto& c : cases) {
        // The path comes from the enum's numeric value, so each mode checks its own missing file.
        const std::string path = dir_ / ("DB" + std::to_string(static_cast<int>(c.mode)));
        const Database db = Database::Open(path, c.mode, 0600);
        EXPECT_EQ(db.Valid(), c.opens) << path;
        EXPECT_EQ(Exists(path), c.opens) << path;
    }
    // An empty path is refused rather than opened as a temporary database.
    EXPECT_FALSE(Database::Open("", OpenMode::kReadWrite).Valid()) << "no temporary database";
}

TEST_F(SqliteOpenTest, CreatedFileAndItsWalFilesTakeTheGivenMode) {
    const std::string path = dir_ / "STORE.DB";
    const Database db = Database::Open(path, OpenMode::kCreate, 0600);
    ASSERT_TRUE(db.Valid());
    // WAL is switched on before the insert, which is what makes the -wal and -shm files appear.
    ASSERT_TRUE(db.UseWal());
    ASSERT_TRUE(db.Exec(kSchema));
    ASSERT_TRUE(db.Exec("INSERT INTO t VALUES(1)"));
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        EXPECT_EQ(FileMode(file), 0600) << file;
    }
}

TEST_F(SqliteOpenTest, CreateKeepsAnExistingDatabaseAndReadOnlyCannotWrite) {
    const std::string path = dir_ / "STORE.DB";
    {
        const Database first = Database::Open(path, OpenMode::kCreate, 0600);
        ASSERT_TRUE(first.Exec(kSchema));
        ASSERT_TRUE(first.Exec("INSERT INTO t VALUES(1)"));
    }
    // 0640 differs from the 0600 requested below, so a reopen that reapplied the mode would be
    // seen.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const Database again = Database::Open(path, OpenMode::kCreate, 0600);
    EXPECT_EQ(RowCount(again), 1);
    EXPECT_EQ(FileMode(path), 0640) << "an existing file keeps its mode";

    const Database reader = Database::Open(path, OpenMode::kReadOnly);
    ASSERT_TRUE(reader.Valid());
    // The read-only handle rejects the insert, and the count stays 1.
    EXPECT_FALSE(reader.Exec("INSERT INTO t VALUES(2)"));
    EXPECT_EQ(RowCount(reader), 1);
}

// A link planted where a store is expected must not redirect its rows: neither to an existing
// database nor to a new file at the link's target.
TEST_F(SqliteOpenTest, CreateRefusesASymbolicLink) {
    const std::string existing = dir_ / "REAL.DB";
    {
        const Database real = Database::Open(existing, OpenMode::kCreate, 0600);
        ASSERT_TRUE(real.Exec(kSchema));
    }
    const std::string missing = dir_ / "ELSEWHERE.DB";
    for (const std::string& target : {existing, missing}) {
        const std::string link = dir_ / "LINK.DB";
        // Clears the previous pass's link; on the first pass there is none and the failed unlink
        // is ignored.
        unlink(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_FALSE(Database::Open(link, OpenMode::kCreate, 0600).Valid()) << target;
    }
    // Neither case created the link's missing target or wrote rows through the link into the
    // existing store.
    EXPECT_FALSE(Exists(missing));
    EXPECT_EQ(RowCount(Database::Open(existing, OpenMode::kReadOnly)), 0);
}

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a new store that holds only the empty table.
        db_ = Database::Open(dir_ / "STORE.DB", OpenMode::kCreate, 0600);
        ASSERT_TRUE(db_.Exec(kSchema));
    }

    TempDir dir_;
    Database db_;
};

TEST_F(SqliteStoreTest, FailedBindIsRememberedUntilReset) {
    Statement insert(db_, "INSERT INTO t VALUES(?1)");
    ASSERT_TRUE(insert.Valid());
    // The statement has only ?1; the failed bind of 2 stays recorded even though the bind of 1
    // succeeds afterwards.
    insert.Bind(2, int64_t{7}).Bind(1, int64_t{1});  // parameter 2 does not exist
    EXPECT_FALSE(insert.Valid()) << "a later good bind does not hide the failure";
    EXPECT_EQ(insert.Step(), SQLITE_MISUSE);
    EXPECT_EQ(RowCount(db_), 0);

    // Reset clears the recorded failure, so the same statement then binds and runs normally.
    insert.Reset();
    EXPECT_TRUE(insert.Bind(1, int64_t{1}).Run());
    EXPECT_EQ(RowCount(db_), 1);
}

TEST_F(SqliteStoreTest, UnpreparedStatementFailsQuietly) {
    // Three ways to lack a statement: SQL naming a missing table, a null handle and default
    // construction.
    Statement unprepared[] = {Statement(db_, "SELECT v FROM missing_table"),
                              Statement(static_cast<sqlite3*>(nullptr), "SELECT 1"), Statement()};
    for (Statement& bad : unprepared) {
        // Binds and Reset on an unprepared statement do nothing and can still be chained.
        bad.Bind(1, "x").Bind(2, int64_t{1});
        bad.Reset();
        EXPECT_FALSE(bad.Valid());
        EXPECT_EQ(bad.Step(), SQLITE_MISUSE);
        EXPECT_FALSE(bad.Run());
        EXPECT_EQ(bad.Text(0), "");
        EXPECT_EQ(bad.Int(0), 0);
    }
}

TEST_F(SqliteStoreTest, TextBindings) {
    const struct {
        const char* what;
        void (*bind)(Statement&);
        bool isNull;
        std::string_view text;
    } cases[] = {
        {"null pointer", [](Statement& s) { s.Bind(1, static_cast<const char*>(nullptr)); }, true,
         ""},
        {"empty view without data", [](Statement& s) { s.Bind(1, std::string_view()); }, false, ""},
        {"embedded NUL", [](Statement& s) { s.Bind(1, std::string_view("a\0b", 3)); }, false,
         std::string_view("a\0b", 3)},
        {"C string", [](Statement& s) { s.Bind(1, "it's"); }, false, "it's"},
    };
    for (const auto& c : cases) {
        // ?1 appears twice: column 0 says whether it is NULL, column 1 returns its text.
        Statement select(db_, "SELECT ?1 IS NULL, ?1");
        c.bind(select);
        ASSERT_EQ(select.Step(), SQLITE_ROW) << c.what;
        EXPECT_EQ(select.Int(0) != 0, c.isNull) << c.what;
        EXPECT_EQ(select.Text(1), c.text) << c.what;
    }
}

TEST_F(SqliteStoreTest, TransactionRollsBackUnlessCommitted) {
    {
        // The insert runs inside the opened transaction; leaving the scope without Commit rolls it
        // back, so no row remains.
        Transaction abandoned(db_.Get());
        ASSERT_TRUE(abandoned.Open());
        ASSERT_TRUE(db_.Exec("INSERT INTO t VALUES(1)"));
    }
    EXPECT_EQ(RowCount(db_), 0);
    {
        Transaction kept(db_.Get());
        ASSERT_TRUE(db_.Exec("INSERT INTO t VALUES(2)"));
        EXPECT_TRUE(kept.Commit());
        // The first Commit ends the transaction, so a second one has nothing left to commit and
        // returns false.
        EXPECT_FALSE(kept.Commit()) << "nothing left to commit";
    }
    EXPECT_EQ(RowCount(db_), 1);

    // With a null handle both Open and Commit fail.
    Transaction none(nullptr);
    EXPECT_FALSE(none.Open());
    EXPECT_FALSE(none.Commit());
}

}  // namespace
}  // namespace msgrelay::testing
