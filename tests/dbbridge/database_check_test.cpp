// sqlTestDatabaseOK decides whether the gateway moves a database aside at start-up: a good
// file must pass, and anything else must fail without a file being created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

using DatabaseCheckTest = DbBridgeTest;

constexpr const char* kThreeHundredRows =
    "CREATE TABLE ids(id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
    "CREATE INDEX ids_text ON ids(text);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO ids SELECT i, printf('%0120d', i) FROM n;";

TEST_F(DatabaseCheckTest, GoodDatabasePasses) {
    const std::string path = Home("20240131.DB");
    RunSql(path, kThreeHundredRows);
    EXPECT_EQ(sqlTestDatabaseOK(path.c_str()), 1);
}

TEST_F(DatabaseCheckTest, MissingFileFailsAndIsNotCreated) {
    const std::string path = Home("20240131.DB");
    EXPECT_EQ(sqlTestDatabaseOK(path.c_str()), 0);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + "-journal"));
    EXPECT_FALSE(Exists(path + "-wal"));
    EXPECT_EQ(sqlTestDatabaseOK(nullptr), 0);
    EXPECT_EQ(sqlTestDatabaseOK(""), 0);
}

TEST_F(DatabaseCheckTest, FilesThatAreNotDatabasesFail) {
    WriteFile(Home("text.DB"),
              "[SMS]\r\nTo=+4479\r\nText=not a database, but long enough to "
              "fill a header of one hundred bytes and then some more text\r\n");
    ASSERT_EQ(mkdir(Home("dir.DB").c_str(), 0750), 0);
    for (const char* name : {"text.DB", "dir.DB"}) {
        EXPECT_EQ(sqlTestDatabaseOK(Home(name).c_str()), 0) << name;
    }
}

TEST_F(DatabaseCheckTest, DatabaseWithScribbledPagesFails) {
    const std::string path = Home("20240131.DB");
    RunSql(path, kThreeHundredRows);
    ASSERT_EQ(sqlTestDatabaseOK(path.c_str()), 1);

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    constexpr off_t kPageSize = 4096;  // SQLite's default page size
    const off_t pages = info.st_size / kPageSize;
    ASSERT_GE(pages, 8) << "the test database should span many pages";
    // Overwrite two whole pages in the middle of the file, page headers included.
    const std::string garbage(2 * kPageSize, '\x5A');
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ssize_t written = pwrite(fd, garbage.data(), garbage.size(), (pages / 2) * kPageSize);
    close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(garbage.size()));

    EXPECT_EQ(sqlTestDatabaseOK(path.c_str()), 0);
}

}  // namespace
}  // namespace msgrelay::testing
