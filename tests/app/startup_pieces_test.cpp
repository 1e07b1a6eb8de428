// Start-up's own pieces: the run-time library loader, the receive markers of the accounts, the
// restart trigger and the repair of damaged message-id databases.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "acctstore/acctstore.h"
#include "app/db_integrity.h"
#include "app/libraries.h"
#include "app/supervisor.h"
#include "app/thread_plan.h"
#include "app/user_flags.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"

namespace msgrelay::app {
namespace {

using testing::GatewayHome;

// Loads each built library from the real program directory and requires every listed name,
// required and optional, to resolve to a non-null symbol.
TEST(RuntimeLibraryTest, EveryEntryPointOfTheBuiltLibrariesResolves) {
    for (const LibraryEntryPoints* entryPoints : {&kTlsShimEntryPoints, &kDbBridgeEntryPoints}) {
        RuntimeLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(RealProgramDirectory(), *entryPoints, &error)) << error;
        for (const char* name : entryPoints->required) {
            EXPECT_NE(library.Symbol(name), nullptr) << name;
        }
        for (const char* name : entryPoints->optional) {
            EXPECT_NE(library.Symbol(name), nullptr) << name;
        }
    }
}

TEST(RuntimeLibraryTest, AMissingRequiredEntryPointLeavesTheLibraryUnloaded) {
    LibraryEntryPoints entryPoints = kTlsShimEntryPoints;
    // Adding a name that does not exist to the required list makes Load fail, name that symbol in
    // the error, and leave no symbol reachable, not even a real one.
    entryPoints.required.push_back("sslNoSuchCall");
    RuntimeLibrary library;
    std::string error;
    EXPECT_FALSE(library.Load(RealProgramDirectory(), entryPoints, &error));
    EXPECT_NE(error.find("sslNoSuchCall"), std::string::npos);
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.Symbol("sslInitLib"), nullptr);


    RuntimeLibrary missing;
    LibraryEntryPoints absent = kTellinkEntryPoints;
    // A library file that cannot be found also fails, and Loaded stays false.
    absent.fileName = "libnosuchlibrary.so";
    EXPECT_FALSE(missing.Load(RealProgramDirectory(), absent, &error));
    EXPECT_FALSE(missing.Loaded());
}

// Builds a zeroed record; snprintf truncates the name to the record's buffer and always terminates
// it.
SmsUserRecord User(const char* name, bool receives) {
    SmsUserRecord record{};
    snprintf(record.name, sizeof record.name, "%s", name);
    record.receiveMessages = receives ? 1 : 0;
    return record;
}

TEST(ReceiveFlagsTest, MarkersFollowTheAccountRecords) {
    GatewayHome home;
    SmsUserFile* users = nullptr;
    ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
    // bob gets a stale marker written below; ".." is a name that would point outside USERS if it
    // were used as a directory.
    for (const auto& record : {User("alice", true), User("bob", false), User("..", true)}) {
        ASSERT_NE(SMSAddUser(users, &record), 0);
    }
    SMSCloseUserFile(users);
    testing::WriteFile(home / "USERS/bob/RECV.FLG", "");

    // SyncReceiveFlags creates RECV.FLG for accounts that receive and removes it for those that do
    // not.
    SyncReceiveFlags();
    EXPECT_TRUE(testing::Exists(home / "USERS/alice/RECV.FLG"));
    EXPECT_FALSE(testing::Exists(home / "USERS/bob/RECV.FLG"));
    EXPECT_FALSE(testing::Exists(home / "RECV.FLG"));  // ".." never became a path
}

TEST(RestartTriggerTest, OnlyAGreaterValueWithoutRegardToCaseTriggers) {
    // True only when the new value compares greater than the old one without regard to case: an
    // empty old value is passed by "1", "abc" against "ABC" is equal, and an empty new value never
    // triggers.
    EXPECT_TRUE(RestartTriggered("", "1"));
    EXPECT_TRUE(RestartTriggered("20260101", "20260102"));
    EXPECT_FALSE(RestartTriggered("20260102", "20260101"));
    EXPECT_FALSE(RestartTriggered("abc", "ABC"));
    EXPECT_TRUE(RestartTriggered("abc", "ABD"));
    EXPECT_FALSE(RestartTriggered("x", ""));
}

// Extra inbound thread pairs for slow two-way commands: as many as 2WaySMSThreadCount says,
// the gateway's default when only commands are configured, none without either.
TEST(TwoWayThreadCountTest, TheSettingOrTheCommandsDecide) {
    struct Row {
        const char* keys;
        unsigned pairs;
    };
    const Row rows[] = {
        {"", 0},
        {"ReceiveSMSCommand1=PING\thttp://localhost/\r\n", kDefaultTwoWayThreadCount},
        {"2WaySMSThreadCount=3\r\n", 3},
        {"2WaySMSThreadCount=3\r\nReceiveSMSCommand1=PING\thttp://localhost/\r\n", 3},
        {"2WaySMSThreadCount=0\r\nReceiveSMSCommand1=PING\thttp://localhost/\r\n", 0},
        {"2WaySMSThreadCount=-2\r\n", 0},
    };
    // Each row gets a fresh home, so a setting from one row cannot leak into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        GatewayHome home(std::string("[SMSGW]\r\n") + row.keys);
        EXPECT_EQ(TwoWaySmsThreadCount(), row.pairs);
    }
}

// Counters counted in the first seconds must reach their files before the settings pause of
// the first turn: a crash then would lose them.
TEST(SupervisionLoopTest, TheFirstTurnFlushesCountersBeforeTheSettingsPause) {
    GatewayHome home("[SMSGW]\r\n");
    GatewayState state;
    std::atomic<int> flushes{0};
    std::atomic<int> flushesBeforeReload{-1};
    // Counts every counter flush the loop performs.
    state.hooks.flushCounters = [&] { ++flushes; };
    state.hooks.reloadLists = [&] {
        // The reload hook records how many flushes came before it and requests shutdown, so the
        // loop ends after its first turn.
        flushesBeforeReload = flushes.load();
        RequestShutdown();
    };
    RunSupervisionLoop(state);
    ResetShutdownForTesting();
    // flushesBeforeReload starts at -1, so a loop that never reached the reload also fails this
    // check.
    EXPECT_GE(flushesBeforeReload.load(), 1);
}

// A message-id database of a few rows, then damaged in the middle of its pages.
std::string MakeDamagedDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // 2000 rows of 80 hex characters span many pages, so the damaged offset below lies inside the
    // database.
    sqlite3_exec(db, "CREATE TABLE t(a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                     "SELECT i+1 FROM n WHERE i<2000) INSERT INTO t SELECT hex(randomblob(40)) "
                     "FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    FILE* file = fopen(path.c_str(), "r+b");
    // The write starts 100 bytes into the fourth 4096-byte block, and 3000 bytes end at 3100,
    // still inside that block.
    fseek(file, 4096 * 3 + 100, SEEK_SET);
    const std::string junk(3000, '\x5A');
    fwrite(junk.data(), 1, junk.size(), file);
    fclose(file);
    return path;
}

std::vector<std::string> Damaged(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Keeps the full paths of the files that end in ".damaged".
        if (entry.path().string().ends_with(".damaged")) {
            names.push_back(entry.path().string());
        }
    }
    return names;
}

std::string TodayName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[16];
    // "YYYYMMDD.DB" is 11 characters plus the terminator, which fits in 16.
    std::strftime(name, sizeof name, "%Y%m%d.DB", &local);
    return name;
}

TEST(DatabaseIntegrityTest, ADamagedDatabaseIsMovedAsideAndRebuilt) {
    GatewayHome home;
    const std::string directory = MessageIdTrackingDirectory();
    const std::string path = MakeDamagedDatabase(directory + TodayName());
    const DbBridgeApi api = BindDbBridgeApi(DbBridgeLibrary());
    ASSERT_NE(api.testDatabaseOk, nullptr);
    // testDatabaseOk returns 0 for this damaged file and, below, non-zero for the rebuilt one.
    ASSERT_EQ(api.testDatabaseOk(path.c_str()), 0);

    // After the check, the damaged file is kept as one .damaged copy, a working database sits at
    // the same path, and no .tmp is left.
    CheckDatabaseIntegrity(true);
    ASSERT_EQ(Damaged(directory).size(), 1u);
    ASSERT_TRUE(testing::Exists(path));
    EXPECT_NE(api.testDatabaseOk(path.c_str()), 0);
    EXPECT_FALSE(testing::Exists(path + ".tmp"));
}

TEST(DatabaseIntegrityTest, ARepairThatDoesNotFinishImportsNothing) {
    GatewayHome home;
    testing::TempDir fakeBin;
    // A sqlite3 that hangs, as one might on a badly damaged file.
    testing::WriteFile(fakeBin / "sqlite3", "#!/bin/sh\nexec sleep 30\n");
    chmod((fakeBin / "sqlite3").c_str(), 0755);
    testing::ScopedEnv path("PATH", fakeBin.Path() + ":/usr/bin:/bin");

    const std::string database = MakeDamagedDatabase(MessageIdTrackingDirectory() + "X.DB");
    // When the repair does not finish, the damaged copy is kept, the original path is removed, and
    // the half-made .tmp is deleted, so nothing is imported.
    RepairDamagedDatabase(database, 300);
    EXPECT_EQ(Damaged(MessageIdTrackingDirectory()).size(), 1u);
    EXPECT_FALSE(testing::Exists(database));
    EXPECT_FALSE(testing::Exists(database + ".tmp"));
}

}  // namespace
}  // namespace msgrelay::app
