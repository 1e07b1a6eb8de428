/*
 * These tests cover the gateway's debug log, SMSDEBUG.LOG under the home directory, written by
 * DebugLog and DebugLogF only while Debug=Yes. Each line is stamped with time, thread number and
 * source and ends in CRLF. The log is moved to SMSDEBUG.BAK on the first line after a start and
 * again once it outgrows DebugMaxSize, but never by a process that joined with JoinTodaysDebugLog.
 * The fixture's Restart loads the settings, reopens the log and deletes both files, so each test
 * starts as a fresh gateway would; TearDown reopens again and resets the options.
 */
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "core/gateway_home.h"
#include "core/thread_numbers.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

class DebugLogTest : public ::testing::Test {
protected:
    // SetUp also goes through Restart, so leftover files from an earlier test never reach the
    // first test.
    void SetUp() override { Restart("[SMSGW]\r\nDebug=Yes\r\n"); }
    // Loads `ini` and starts from no log at all, as a fresh gateway would.
    void Restart(const std::string& ini) {
        home_.SetIni(ini);
        ReopenDebugLogForTesting();
        unlink((home_ / "SMSDEBUG.LOG").c_str());
        unlink((home_ / "SMSDEBUG.BAK").c_str());
    }
    void TearDown() override {
        ReopenDebugLogForTesting();
        SetDebugLogOptions({});
    }
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    GatewayHome home_{"[SMSGW]\r\nDebug=Yes\r\n"};
};

TEST_F(DebugLogTest, LinesCarryTimeThreadSourceAndCrLf) {
    // A thread registered with AssignThreadNumber shows a non-zero number in brackets; the
    // unregistered main thread shows [0].
    std::thread([] {
        AssignThreadNumber("ThreadProcessModem");
        DebugLog("ThreadProcessModem", "Connected");
        ReleaseThreadNumber();
    }).join();
    DebugLog("main", "unregistered");
    DebugLogF("main", "%s=%u", "count", 7u);

    const std::string log = Log();
    // Each line is HH:MM:SS:mmm, the bracketed thread number, the source, a colon and two spaces,
    // the text, then CRLF.
    const std::regex line(
        R"(\d{2}:\d{2}:\d{2}:\d{3} \[[1-9]\d*\] ThreadProcessModem:  Connected\r\n)"
        R"(\d{2}:\d{2}:\d{2}:\d{3} \[0\] main:  unregistered\r\n)"
        R"(\d{2}:\d{2}:\d{2}:\d{3} \[0\] main:  count=7\r\n)");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
}

TEST_F(DebugLogTest, NothingIsCreatedWhileDebugIsOff) {
    Restart("[SMSGW]\r\nDebug=No\r\n");
    DebugLog("main", "invisible");
    DebugLogF("main", "%s", "invisible");
    EXPECT_FALSE(testing::Exists(home_ / "SMSDEBUG.LOG"));
}

TEST_F(DebugLogTest, FirstLineAfterStartMovesThePreviousLogAside) {
    testing::WriteFile(home_ / "SMSDEBUG.LOG", "previous run\r\n");
    testing::WriteFile(home_ / "SMSDEBUG.BAK", "older run\r\n");
    DebugLog("main", "new run");
    // The old BAK is replaced by the previous log, and the new log holds nothing from the previous
    // run.
    EXPECT_EQ(testing::ReadFile(home_ / "SMSDEBUG.BAK"), "previous run\r\n");
    EXPECT_NE(Log().find("main:  new run"), std::string::npos);
    EXPECT_EQ(Log().find("previous run"), std::string::npos);
}

// A command run beside the gateway appends to the file and never turns it over, also when the
// file is from an earlier day or missing: the gateway may be creating it at that moment, and a
// command that moved it aside left the gateway writing into SMSDEBUG.BAK all day (seen when a
// command's first line came just before the gateway's first line reached the file).
TEST_F(DebugLogTest, ACommandAppendsAndNeverTurnsTheLogOver) {
    testing::WriteFile(home_ / "SMSDEBUG.LOG", "gateway running\r\n");
    testing::WriteFile(home_ / "SMSDEBUG.BAK", "older run\r\n");
    // After joining, lines are appended to the gateway's file, and neither the log nor the BAK is
    // moved.
    JoinTodaysDebugLog();
    DebugLog("send", "queued");
    EXPECT_EQ(testing::ReadFile(home_ / "SMSDEBUG.BAK"), "older run\r\n");
    EXPECT_EQ(Log().find("gateway running\r\n"), 0u) << Log();
    EXPECT_NE(Log().find("send:  queued"), std::string::npos) << Log();

    ReopenDebugLogForTesting();
    JoinTodaysDebugLog();
    const timespec twoDaysAgo[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    // Dating the log two days back shows that a joined process does not turn the log over because
    // of its age either.
    ASSERT_EQ(utimensat(AT_FDCWD, (home_ / "SMSDEBUG.LOG").c_str(), twoDaysAgo, 0), 0);
    DebugLog("send", "next day");
    EXPECT_EQ(testing::ReadFile(home_ / "SMSDEBUG.BAK"), "older run\r\n");
    EXPECT_NE(Log().find("send:  queued"), std::string::npos) << Log();
    EXPECT_NE(Log().find("send:  next day"), std::string::npos) << Log();
}

TEST_F(DebugLogTest, RotatesOnceTheFileOutgrowsDebugMaxSize) {
    Restart("[SMSGW]\r\nDebug=Yes\r\nDebugMaxSize=1\r\n");
    const std::string chunk(64 * 1024, 'x');
    // The size is checked when a line arrives, not after the write that crosses the limit, so the
    // BAK appears only on the next line.
    for (int i = 0; i < 16; ++i) {  // a little over 1 MiB with the prefixes
        DebugLog("main", chunk);
    }
    EXPECT_FALSE(testing::Exists(home_ / "SMSDEBUG.BAK"));
    DebugLog("main", "after the limit");
    EXPECT_TRUE(testing::Exists(home_ / "SMSDEBUG.BAK"));
    // DebugMaxSize=1 is taken as 1 MiB: the BAK holds the 16 chunks plus their prefixes, more than
    // 1048576 bytes.
    EXPECT_GT(testing::ReadFile(home_ / "SMSDEBUG.BAK")->size(), 1048576u);
    EXPECT_NE(Log().find("main:  after the limit"), std::string::npos);
    // The new log holds only the one short line written after the turn-over.
    EXPECT_LT(Log().size(), 1000u);
}

TEST_F(DebugLogTest, SizeZeroTurnsTheSizeCheckOff) {
    Restart("[SMSGW]\r\nDebug=Yes\r\nDebugMaxSize=0\r\n");
    const std::string chunk(256 * 1024, 'x');
    // 6 × 256 KiB is 1.5 MiB, well past any size limit, yet with 0 no BAK is made.
    for (int i = 0; i < 6; ++i) {
        DebugLog("main", chunk);
    }
    EXPECT_FALSE(testing::Exists(home_ / "SMSDEBUG.BAK"));
}

TEST_F(DebugLogTest, ConcurrentLinesNeverInterleave) {
    std::vector<std::thread> threads;
    // Four threads of 200 lines give 800 lines; each line must be one thread's run of 200 of its
    // own letter.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) {
                DebugLog("worker", text);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string log = Log();
    // The workers never register, so each line shows [0].
    const std::regex whole(R"(^\d{2}:\d{2}:\d{2}:\d{3} \[0\] worker:  (a{200}|b{200}|c{200}|d{200})$)");
    size_t lines = 0;
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(log.substr(start, end - start), whole));
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, 800u);
}

TEST_F(DebugLogTest, AfterCloseLinesReachOnlyTheConsole) {
    DebugLog("main", "before");
    CloseDebugLog();
    DebugLog("main", "after");
    // Once CloseDebugLog runs, later lines no longer reach the file, while earlier ones stay in
    // it.
    EXPECT_EQ(Log().find("after"), std::string::npos);
    EXPECT_NE(Log().find("before"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay
