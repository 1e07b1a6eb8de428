/*
 * Tests three things: DeleteFilesOlderThan, RunDataRetentionCleanup and HourlyCleanupSchedule.
 * WriteAged creates each file and back-dates it, then a clean-up runs against a chosen "now" or
 * limit, and the test checks which paths remain. The DeleteFilesOlderThan tests cover
 * case-insensitive name matching through the whole tree and hidden files being left alone. They
 * also cover the pruning of emptied directories, which happens only for every-file patterns, links
 * that are not followed, and lock files that are spared while held. The retention table ties
 * [SMSGW] keys to the time each gateway directory keeps its files.
 */
#include "store/data_retention.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/store_time.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::GatewayHome;
using testing::TempDir;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;

// Writes `path` with a last-write time `age` seconds before `now`.
void WriteAged(const std::string& path, std::time_t now, std::time_t age) {
    // The content is irrelevant; only the file's age matters to the clean-up.
    testing::WriteFile(path, "x");
    // Both the access and the modification time are set to now - age. AT_SYMLINK_NOFOLLOW on the
    // next line back-dates the path itself, never the target of a link.
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The third argument is the cutoff. b.ERR was written with an age of 0, so its time equals the
// cutoff and it is kept: only strictly older files go. The count of 2 covers a.ERR and the
// lower-case d.err two levels down.
TEST(DeleteFilesOlderThanTest, MatchingOldFilesGoEverywhereInTheTree) {
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    WriteAged(dir / "a.ERR", now, kDay);
    WriteAged(dir / "b.ERR", now, 0);                // not older than the limit
    WriteAged(dir / "c.req", now, kDay);             // other pattern
    WriteAged(dir / "sub/deeper/d.err", now, kDay);  // case does not matter
    WriteAged(dir / ".e.ERR", now, kDay);            // hidden: still being written

    EXPECT_EQ(DeleteFilesOlderThan(dir.Path(), "*.ERR", now), 2u);
    EXPECT_FALSE(Exists(dir / "a.ERR"));
    EXPECT_FALSE(Exists(dir / "sub/deeper/d.err"));
    EXPECT_TRUE(Exists(dir / "b.ERR"));
    EXPECT_TRUE(Exists(dir / "c.req"));
    EXPECT_TRUE(Exists(dir / ".e.ERR"));
    EXPECT_TRUE(Exists(dir / "sub/deeper"));  // only "every file" patterns remove directories
}

// "*" and "*.*" behave alike: the extensionless file "c" matches "*.*" too. The 3 deletions are
// old/a, mixed/b.x and c. "old" becomes empty and is removed, while "mixed" still holds fresh.x.
TEST(DeleteFilesOlderThanTest, EveryFilePatternsRemoveTheDirectoriesThatEndUpEmpty) {
    for (const char* pattern : {"*", "*.*"}) {
        TempDir root;
        const std::string dir = root / "TEMP/";
        const std::time_t now = std::time(nullptr);
        WriteAged(dir + "old/a", now, kDay);
        WriteAged(dir + "mixed/b.x", now, kDay);
        WriteAged(dir + "mixed/fresh.x", now, 0);
        WriteAged(dir + "c", now, kDay);

        EXPECT_EQ(DeleteFilesOlderThan(dir, pattern, now), 3u) << pattern;
        EXPECT_FALSE(Exists(dir + "old")) << pattern;
        EXPECT_TRUE(Exists(dir + "mixed/fresh.x")) << pattern;

        // Once fresh.x is removed by hand, a second pass deletes no file and returns 0. It still
        // prunes "mixed" and then the TEMP root, which is now empty.
        ASSERT_EQ(::unlink((dir + "mixed/fresh.x").c_str()), 0);
        EXPECT_EQ(DeleteFilesOlderThan(dir, pattern, now), 0u) << pattern;
        EXPECT_FALSE(Exists(dir)) << pattern;  // the directory itself, once empty
    }
}

// An empty pattern matches no file, so "keep" stays even though it is a day old. The walk still
// removes the empty subdirectory.
TEST(DeleteFilesOlderThanTest, EmptyPatternDeletesNoFileButPrunesEmptyDirectories) {
    TempDir root;
    const std::time_t now = std::time(nullptr);
    WriteAged(root / "d/keep", now, kDay);
    ASSERT_TRUE(platform::CreateDirectories(root / "d/empty/"));
    EXPECT_EQ(DeleteFilesOlderThan(root / "d/", "", now), 0u);
    EXPECT_TRUE(Exists(root / "d/keep"));
    EXPECT_FALSE(Exists(root / "d/empty"));
}

// walked/link points at "outside". The count of 1 is walked/old alone, and outside/precious
// survives, which shows the walk does not enter the link.
TEST(DeleteFilesOlderThanTest, LinksToOtherDirectoriesAreNotFollowed) {
    TempDir root;
    const std::time_t now = std::time(nullptr);
    WriteAged(root / "outside/precious", now, kDay);
    WriteAged(root / "walked/old", now, kDay);
    ASSERT_EQ(::symlink((root / "outside").c_str(), (root / "walked/link").c_str()), 0);
    EXPECT_EQ(DeleteFilesOlderThan(root / "walked/", "*.*", now), 1u);
    EXPECT_TRUE(Exists(root / "outside/precious"));
}

TEST(DeleteFilesOlderThanTest, HeldLockFilesAreNeverDeleted) {
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    WriteAged(dir / "held.LCK", now, 10 * kHour);
    WriteAged(dir / "sub/held2.lck", now, 10 * kHour);
    WriteAged(dir / "free.LCK", now, 10 * kHour);
    WriteAged(dir / "fresh.LCK", now, kHour);
    platform::LockFile held = platform::LockFile::TryAcquire(dir / "held.LCK");
    platform::LockFile held2 = platform::LockFile::TryAcquire(dir / "sub/held2.lck");
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(held2.Held());

    // The limit is four hours before now. The 10-hour-old locks fall beyond it and the 1-hour-old
    // fresh.LCK does not, so of those beyond it only free.LCK, which nobody holds, is deleted.
    const std::time_t limit = now - 240 * 60;
    EXPECT_EQ(DeleteFilesOlderThan(dir.Path(), "*.LCK", limit), 1u);
    EXPECT_FALSE(Exists(dir / "free.LCK"));
    EXPECT_TRUE(Exists(dir / "held.LCK"));
    EXPECT_TRUE(Exists(dir / "sub/held2.lck"));
    EXPECT_TRUE(Exists(dir / "fresh.LCK"));
    // The holders still hold the very files their names point to.
    EXPECT_TRUE(platform::IsLockHeld(dir / "held.LCK"));
    EXPECT_TRUE(platform::IsLockHeld(dir / "sub/held2.lck"));

    // A walk over every file treats lock files the same way.
    EXPECT_EQ(DeleteFilesOlderThan(dir.Path(), "*.*", now + kDay), 1u);  // fresh.LCK, unheld
    EXPECT_TRUE(Exists(dir / "held.LCK"));
    EXPECT_TRUE(Exists(dir / "sub/held2.lck"));

    // Once held.LCK is released, the next pass deletes it. held2.lck is still held, so the count
    // stays 1.
    held.Release();
    EXPECT_EQ(DeleteFilesOlderThan(dir.Path(), "*.LCK", limit), 1u);
    EXPECT_FALSE(Exists(dir / "held.LCK"));
}

// Debug=Yes in the fixture's INI turns on the debug log. TearDown reopens the log and clears its
// options so that later tests do not inherit this logging.
class DeleteFilesDebugLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        ReopenDebugLogForTesting();
        SetDebugLogOptions({});
    }
    GatewayHome home_{"[SMSGW]\r\nDebug=Yes\r\n"};
};

TEST_F(DeleteFilesDebugLineTest, OneLinePerDeletedFile) {
    // The log is reopened at the start of the test; the test then reads it from SMSDEBUG.LOG under
    // this fixture's home.
    ReopenDebugLogForTesting();
    const std::time_t now = std::time(nullptr);
    const std::string dir = home_ / "work/";
    WriteAged(dir + "gone.ERR", now, kDay);
    WriteAged(dir + "kept.ERR", now, 0);
    ASSERT_EQ(DeleteFilesOlderThan(dir, "*.ERR", now), 1u);
    const std::string log = testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or("");
    // The expected line is the function name, two spaces and the full path, ended by CRLF.
    // kept.ERR must not appear at all, since only deletions are logged.
    EXPECT_NE(log.find("DeleteFilesOlderThan:  " + dir + "gone.ERR\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("kept.ERR"), std::string::npos) << log;
}

// One file of the gateway's tree per row, aged against the clean-up's "now".
struct RetentionCase {
    // These lines are appended after a "[SMSGW]\r\n" header to form the case's INI.
    const char* keys;  // [SMSGW]
    const char* file;  // under the gateway home (program-data, private data and queue base)
    // The file's age in seconds before the clean-up's "now".
    std::time_t age;
    bool deleted;
};

// Each pair of rows brackets a limit. SMPPDATA files go at 16 days and stay at 14. A value of 0 or
// a negative one for SMPPDataRetainDays behaves like the default, while 2 puts the limit between 1
// and 3 days. ActiveUsers *.FLG files go after 10 seconds, and other names there stay. MMSINQ
// matches D2 plus one more character, so D31 stays.
TEST(RunDataRetentionCleanupTest, EachListedDirectoryKeepsFilesForItsTime) {
    const RetentionCase cases[] = {
        {"", "SMPPDATA/ActiveUsers/c1.FLG", 10, true},
        {"", "SmppData/activeusers/c1.flg", 10, true},  // names found without regard to case
        {"", "SMPPDATA/ActiveUsers/c1.txt", 10, false},
        {"", "SMPPDATA/s.dat", 16 * kDay, true},
        {"", "SMPPDATA/sub/s.dat", 16 * kDay, true},
        {"", "SMPPDATA/s.dat", 14 * kDay, false},
        {"SMPPDataRetainDays=0\r\n", "SMPPDATA/s.dat", 16 * kDay, true},
        {"SMPPDataRetainDays=0\r\n", "SMPPDATA/s.dat", 14 * kDay, false},
        {"SMPPDataRetainDays=-5\r\n", "SMPPDATA/s.dat", 14 * kDay, false},
        {"SMPPDataRetainDays=2\r\n", "SMPPDATA/s.dat", 3 * kDay, true},
        {"SMPPDataRetainDays=2\r\n", "SMPPDATA/s.dat", 1 * kDay, false},
        {"MessageIDTrackingDir=Tracking\r\n", "Tracking/ids.db", 16 * kDay, true},
        {"MessageIDTrackingDir=Tracking\r\n", "Tracking/ids.db", 14 * kDay, false},
        {"", "MMSINQ/m.D21", 16 * kDay, true},
        {"", "MMSINQ/m.d2x", 16 * kDay, true},
        {"", "MMSINQ/m.D31", 16 * kDay, false},
        {"", "MMSINQ/m.D21", 14 * kDay, false},
        {"", "Q/x.ERR", 4 * kDay, true},
        {"", "Q/x.ERR", 2 * kDay, false},
        {"ErrorQRetainDays=\r\n", "Q/x.ERR", 4 * kDay, true},
        {"ErrorQRetainDays=0\r\n", "Q/x.ERR", 60, true},
        {"ErrorQRetainDays=1\r\n", "Q/RT_-_r_-_/x.err", 2 * kDay, true},
        {"ErrorQRetainDays=1\r\n", "Q/RT_-_r_-_/x.err", 12 * kHour, false},
        {"QDir=Queue2\r\n", "Queue2/x.ERR", 4 * kDay, true},
        {"", "Q/m.REQ", 30 * kDay, false},
        {"", "Q/old.LCK", 5 * kHour, true},
        {"", "Q/RT_-_r_-_/old.lck", 5 * kHour, true},
        {"", "Q/new.LCK", 3 * kHour, false},
        {"", "TEMP/t.bin", 5 * kHour, true},
        {"", "Temp/noext", 5 * kHour, true},
        {"", "TEMP/t.bin", 3 * kHour, false},
        {"", "w.TMP", 5 * kHour, true},
        {"", "Q/sub/w.tmp", 5 * kHour, true},
        {"", "w.TMP", 3 * kHour, false},
        {"", "x.dat", 30 * kDay, false},
        {"", "STATS/ROUTE-1-1.LCK", 30 * kDay, false},
    };
    const std::time_t now = std::time(nullptr);
    for (const RetentionCase& c : cases) {
        // Each case gets a fresh home, so that files from earlier rows cannot affect the result.
        GatewayHome home(std::string("[SMSGW]\r\n") + c.keys);
        WriteAged(home / c.file, now, c.age);
        RunDataRetentionCleanup(now);
        EXPECT_EQ(!Exists(home / c.file), c.deleted) << c.keys << c.file << " aged " << c.age;
        // The configuration file itself must survive every pass, including the every-file TEMP
        // walk.
        EXPECT_TRUE(Exists(home / "SMSGW.INI"));
    }
}

// MessageIDTrackingDir names the gateway home itself. The 30-day-old old.dat and A.REQ survive, so
// the home is not swept with the tracking directory's rule. The queue lock, 10 hours old, survives
// because it is held.
TEST(RunDataRetentionCleanupTest, HeldQueueLockSurvivesAndTheGatewayTreeIsNotWalkedAsTracking) {
    const std::time_t now = std::time(nullptr);
    GatewayHome home;
    home.SetIni("[SMSGW]\r\nMessageIDTrackingDir=" + home.Path() + "\r\n");
    WriteAged(home / "Q/ROUTE.LCK", now, 10 * kHour);
    WriteAged(home / "old.dat", now, 30 * kDay);
    WriteAged(home / "Q/A.REQ", now, 30 * kDay);
    platform::LockFile lock = platform::LockFile::TryAcquire(home / "Q/ROUTE.LCK");
    ASSERT_TRUE(lock.Held());

    RunDataRetentionCleanup(now);
    EXPECT_TRUE(Exists(home / "Q/ROUTE.LCK"));
    EXPECT_TRUE(platform::IsLockHeld(home / "Q/ROUTE.LCK"));
    EXPECT_TRUE(Exists(home / "old.dat"));
    EXPECT_TRUE(Exists(home / "Q/A.REQ"));
}

// Due is true on the first call and whenever the local hour has changed since the last pass that
// was due. 0:10 on 2 January follows 0:00 on 1 January, so it is due even though the hour number
// is the same.
TEST(HourlyCleanupScheduleTest, FirstPassAndEachNewLocalHour) {
    HourlyCleanupSchedule schedule;
    struct Step {
        SmsDateTime at;
        bool due;
    };
    const Step steps[] = {
        {{2024, 12, 31, 22, 59, 59}, true},  // first pass
        {{2024, 12, 31, 22, 59, 59}, false}, {{2024, 12, 31, 23, 0, 0}, true},
        {{2024, 12, 31, 23, 30, 0}, false},  {{2025, 1, 1, 0, 0, 1}, true},
        {{2025, 1, 2, 0, 10, 0}, true},  // same hour of another day
    };
    for (const Step& s : steps) {
        // FormatCompactTime serves only to label a failing step.
        EXPECT_EQ(schedule.Due(ToTimeT(s.at)), s.due) << FormatCompactTime(s.at);
    }
}

}  // namespace
}  // namespace msgrelay
