// Message-id tracking: one database per local day, searched newest first over the days kept.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "acctstore/message_id_pending.h"
#include "acctstore_fixture.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace msgrelay::testing {
namespace {

// "YYYYMMDD.DB" of the local day `daysBack` days before today.
std::string DayFile(int daysBack) {
    const time_t now = time(nullptr);
    tm day{};
    localtime_r(&now, &day);
    day.tm_mday -= daysBack;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    mktime(&day);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.DB", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return name;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// What the sqlite3 program, a reader with its own connection in its own process, answers to
// `sql` on `file`: one line per row, columns separated by "|".
std::string QueryFile(const std::string& file, const std::string& sql) {
    const auto sqlite3 = platform::FindOnPath("sqlite3");
    if (!sqlite3) {
        ADD_FAILURE() << "the sqlite3 program (Debian package sqlite3) is needed";
        return {};
    }
    TempDir outDir;
    const std::string outPath = outDir / "rows";
    platform::UniqueFd out(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    platform::SpawnOptions run;
    run.argv = {*sqlite3, "-batch", "-init", "/dev/null", file, sql};
    run.stdoutFd = out.Get();
    const platform::ProcessResult result = platform::RunProcess(run, 60'000);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << sql;
    return ReadFile(outPath).value_or("");
}

// A directory where a day's database belongs: no write reaches that file until it is removed.
class DayFileBlocker {
public:
    explicit DayFileBlocker(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
    }
    ~DayFileBlocker() { Remove(); }
    DayFileBlocker(const DayFileBlocker&) = delete;
    DayFileBlocker& operator=(const DayFileBlocker&) = delete;

    void Remove() {
        std::error_code error;
        std::filesystem::remove(path_, error);
    }

private:
    std::string path_;
};

bool SameTime(const SmsTime& a, const SmsTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milliseconds == b.milliseconds;
}

class MessageIdsTest : public AcctstoreTest {
protected:
    // Connections are cached per file; the files go away with the test's directory.
    void TearDown() override { SMSCMessageIdCloseAll(); }

    std::string TrackingDir() const { return home_ / "SMPPData/"; }
};

TEST_F(MessageIdsTest, AddedIdIsFoundWithItsDetails) {
    // The store stamps with the precise clock; time() reads a coarse one that can still show
    // the previous second, so the bounds come from the precise clock too.
    const time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string longGatewayId(200, 'g');
    ASSERT_EQ(SMSCMessageIdAdd("RouteA", "smsc-1", longGatewayId.c_str(), "alice", "+111", "+222"),
              1);
    const time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());

    SmsMessageIdRecord record{};
    ASSERT_EQ(SMSCMessageIdGet2("routea", "smsc-1", &record), 1);
    EXPECT_EQ(std::string(record.gatewayId), longGatewayId.substr(0, SMS_MSGID_TEXT_SIZE - 1));
    EXPECT_STREQ(record.account, "alice");
    EXPECT_STREQ(record.sender, "+111");
    EXPECT_STREQ(record.recipient, "+222");

    tm local{};
    local.tm_year = record.submitted.year - 1900;
    local.tm_mon = record.submitted.month - 1;
    local.tm_mday = record.submitted.day;
    local.tm_hour = record.submitted.hour;
    local.tm_min = record.submitted.minute;
    local.tm_sec = record.submitted.second;
    local.tm_isdst = -1;
    const time_t submitted = mktime(&local);
    EXPECT_GE(submitted, before);
    EXPECT_LE(submitted, after);
    EXPECT_EQ(record.submitted.dayOfWeek, local.tm_wday);
    EXPECT_LT(record.submitted.milliseconds, 1000);

    // The three look-ups are one: same table, route and id.
    SmsMessageIdRecord other{};
    ASSERT_EQ(SMSCMessageIdGet("ROUTEA", "smsc-1", &other), 1);
    EXPECT_STREQ(other.account, "alice");
    ASSERT_EQ(SMSCMessageIdGetQuick("RouteA", "smsc-1", &other), 1);
    EXPECT_STREQ(other.recipient, "+222");

    EXPECT_EQ(SMSCMessageIdGet2("RouteA", "smsc-2", &other), 0);
    EXPECT_EQ(SMSCMessageIdGet2("RouteB", "smsc-1", &other), 0);
    EXPECT_EQ(SMSCMessageIdGet2("RouteA", "SMSC-1", &other), 0);
    SMSCMessageIdCloseAll();  // writes what waits
    EXPECT_TRUE(Exists(TrackingDir() + DayFile(0)));
}

TEST_F(MessageIdsTest, NewestEntryWins) {
    ASSERT_EQ(SMSCMessageIdAdd("R", "id", "first", "a", "s", "r"), 1);
    ASSERT_EQ(SMSCMessageIdAdd("r", "id", "second", "a", "s", "r"), 1);
    SmsMessageIdRecord record{};
    ASSERT_EQ(SMSCMessageIdGet2("R", "id", &record), 1);
    EXPECT_STREQ(record.gatewayId, "second");
}

// An entry recorded on an earlier day (today's file renamed to that day's name) is found as
// long as that day is within SMPPDataRetainDays, and no look-up creates a file.
TEST_F(MessageIdsTest, EarlierDaysWithinRetention) {
    SmsMessageIdRecord record{};
    EXPECT_EQ(SMSCMessageIdGet2("R", "old", &record), 0);
    EXPECT_TRUE(FilesIn(TrackingDir()).empty());

    ASSERT_EQ(SMSCMessageIdAdd("R", "old", "gw-old", "a", "s", "r"), 1);
    SMSCMessageIdCloseAll();
    ASSERT_FALSE(Exists(TrackingDir() + DayFile(0) + "-wal")) << "closed databases are whole";
    const auto moveTo = [&](const std::string& from, int daysBack) {
        const std::string to = DayFile(daysBack);
        EXPECT_EQ(std::rename((TrackingDir() + from).c_str(), (TrackingDir() + to).c_str()), 0);
        return to;
    };

    std::string current = moveTo(DayFile(0), 1);
    ASSERT_EQ(SMSCMessageIdGet2("R", "old", &record), 1);
    EXPECT_STREQ(record.gatewayId, "gw-old");
    SMSCMessageIdCloseAll();

    current = moveTo(current, 15);  // the default keeps 15 days back
    EXPECT_EQ(SMSCMessageIdGet2("R", "old", &record), 1);
    SMSCMessageIdCloseAll();

    current = moveTo(current, 20);
    EXPECT_EQ(SMSCMessageIdGet2("R", "old", &record), 0);
    WriteFile(home_ / "SMSGW.INI", "[SMSGW]\nSMPPDataRetainDays=0\n");  // 0 means the default
    EXPECT_EQ(SMSCMessageIdGet2("R", "old", &record), 0);
    WriteFile(home_ / "SMSGW.INI", "[SMSGW]\nSMPPDataRetainDays=30\n");
    EXPECT_EQ(SMSCMessageIdGet2("R", "old", &record), 1);

    // Open look-ups keep SQLite's WAL companions beside the file; once closed only the day's
    // database is left.
    SMSCMessageIdCloseAll();
    EXPECT_EQ(FilesIn(TrackingDir()), std::vector<std::string>{current});
}

TEST_F(MessageIdsTest, TrackingDirectoryFromSettings) {
    struct Setting {
        std::string value;
        std::string expectedDir;
    };
    const Setting settings[] = {
        {"ids", home_ / "ids/"},
        {home_ / "absolute/ids", home_ / "absolute/ids/"},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.value);
        WriteFile(home_ / "SMSGW.INI", "[SMSGW]\nMessageIDTrackingDir=" + s.value + "\n");
        ASSERT_EQ(SMSCMessageIdAdd("R", s.value.c_str(), "gw", "a", "s", "r"), 1);
        SMSCMessageIdCloseAll();
        EXPECT_TRUE(Exists(s.expectedDir + DayFile(0)));
        SmsMessageIdRecord record{};
        EXPECT_EQ(SMSCMessageIdGet2("R", s.value.c_str(), &record), 1);
    }
    EXPECT_FALSE(Exists(TrackingDir()));
}

// The default directory is one directory whatever spelling it already has on disk.
TEST_F(MessageIdsTest, DefaultDirectoryKeepsAnExistingSpelling) {
    ASSERT_TRUE(std::filesystem::create_directory(home_ / "SMPPDATA"));
    ASSERT_EQ(SMSCMessageIdAdd("R", "id", "gw", "a", "s", "r"), 1);
    SMSCMessageIdCloseAll();
    EXPECT_TRUE(Exists(home_ / "SMPPDATA/" + DayFile(0)));
    EXPECT_FALSE(Exists(TrackingDir()));
}

TEST_F(MessageIdsTest, CloseAllThenUseAgain) {
    ASSERT_EQ(SMSCMessageIdAdd("R", "a", "gw-a", "u", "s", "r"), 1);
    SMSCMessageIdCloseAll();
    SmsMessageIdRecord record{};
    EXPECT_EQ(SMSCMessageIdGet2("R", "a", &record), 1);
    SMSCMessageIdCloseAll();
    ASSERT_EQ(SMSCMessageIdAdd("R", "b", "gw-b", "u", "s", "r"), 1);
    EXPECT_EQ(SMSCMessageIdGetQuick("R", "b", &record), 1);
    EXPECT_STREQ(record.gatewayId, "gw-b");
}

// Several route threads adding at once, over several batches: every entry is found, and once
// written each is in the day's file exactly once.
TEST_F(MessageIdsTest, ConcurrentAddsAreAllFound) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                failures[t] +=
                    SMSCMessageIdAdd("R", id.c_str(), ("gw" + id).c_str(), "u", "s", "r") == 1 ? 0
                                                                                               : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        for (int i = 0; i < kPerThread; ++i) {
            const std::string id = std::to_string(t) + "-" + std::to_string(i);
            SmsMessageIdRecord record{};
            ASSERT_EQ(SMSCMessageIdGet2("R", id.c_str(), &record), 1) << id;
            EXPECT_EQ(std::string(record.gatewayId), "gw" + id);
        }
    }
    SMSCMessageIdCloseAll();
    const std::string total = std::to_string(kThreads * kPerThread);
    EXPECT_EQ(QueryFile(TrackingDir() + DayFile(0),
                        "SELECT count(*), count(DISTINCT smsc_id), "
                        "sum(gateway_id = 'gw' || smsc_id) FROM message_ids"),
              total + "|" + total + "|" + total + "\n");
}

// A receipt can overtake the write of its submission. A write that fails keeps the entries,
// and a later one stores them in their order with what the look-ups showed.
TEST_F(MessageIdsTest, WaitingEntriesAreFoundAndKeptUntilWritten) {
    const std::string today = TrackingDir() + DayFile(0);
    DayFileBlocker blocker(today);
    ASSERT_EQ(SMSCMessageIdAdd("RouteA", "id-1", "gw-1", "alice", "+111", "+222"), 1);
    ASSERT_EQ(SMSCMessageIdAdd("RouteA", "id-2", "gw-2", "bob", "+333", "+444"), 1);

    SmsMessageIdRecord waiting{};
    ASSERT_EQ(SMSCMessageIdGet2("routea", "id-1", &waiting), 1);
    EXPECT_STREQ(waiting.gatewayId, "gw-1");
    EXPECT_STREQ(waiting.account, "alice");
    EXPECT_STREQ(waiting.sender, "+111");
    EXPECT_STREQ(waiting.recipient, "+222");
    SmsMessageIdRecord other{};
    EXPECT_EQ(SMSCMessageIdGet2("RouteB", "id-1", &other), 0);
    EXPECT_EQ(SMSCMessageIdGet2("RouteA", "ID-1", &other), 0);

    SMSCMessageIdCloseAll();  // cannot write: nothing may be lost
    ASSERT_EQ(SMSCMessageIdGetQuick("ROUTEA", "id-2", &other), 1);
    EXPECT_STREQ(other.account, "bob");

    blocker.Remove();
    SMSCMessageIdCloseAll();
    EXPECT_EQ(QueryFile(today,
                        "SELECT route, smsc_id, gateway_id, account, sender, recipient "
                        "FROM message_ids ORDER BY rowid"),
              "RouteA|id-1|gw-1|alice|+111|+222\nRouteA|id-2|gw-2|bob|+333|+444\n");
    SmsMessageIdRecord stored{};
    ASSERT_EQ(SMSCMessageIdGet("RouteA", "id-1", &stored), 1);
    EXPECT_TRUE(SameTime(stored.submitted, waiting.submitted));
}

// The newest entry of an id wins whether it waits or is stored.
TEST_F(MessageIdsTest, WaitingEntryOvertakesAStoredOne) {
    const std::string today = TrackingDir() + DayFile(0);
    ASSERT_EQ(SMSCMessageIdAdd("R", "id", "stored", "a", "s", "r"), 1);
    SMSCMessageIdCloseAll();
    // The stored entry moves to yesterday's file; today's cannot be written for now.
    ASSERT_EQ(std::rename(today.c_str(), (TrackingDir() + DayFile(1)).c_str()), 0);
    DayFileBlocker blocker(today);
    SmsMessageIdRecord record{};
    ASSERT_EQ(SMSCMessageIdGet2("R", "id", &record), 1);
    EXPECT_STREQ(record.gatewayId, "stored");

    ASSERT_EQ(SMSCMessageIdAdd("r", "id", "waiting", "a", "s", "r"), 1);
    ASSERT_EQ(SMSCMessageIdGet2("R", "id", &record), 1);
    EXPECT_STREQ(record.gatewayId, "waiting");

    blocker.Remove();
    SMSCMessageIdCloseAll();
    ASSERT_EQ(SMSCMessageIdGet2("R", "id", &record), 1);
    EXPECT_STREQ(record.gatewayId, "waiting");
    EXPECT_EQ(QueryFile(today, "SELECT route, gateway_id FROM message_ids"), "r|waiting\n");

    // Stored or still waiting, the entry added last is the answer.
    ASSERT_EQ(SMSCMessageIdAdd("R", "id", "newest", "a", "s", "r"), 1);
    ASSERT_EQ(SMSCMessageIdGet2("R", "id", &record), 1);
    EXPECT_STREQ(record.gatewayId, "newest");
}

// A database that cannot be written must not grow the queue without end: past the bound an add
// writes everything itself and reports its failure; once the file can be written again the
// next add stores all before it returns.
TEST_F(MessageIdsTest, FullQueueMakesAddsWriteThemselves) {
    const std::string today = TrackingDir() + DayFile(0);
    DayFileBlocker blocker(today);
    for (std::size_t i = 0; i < acctstore::kMaxPendingMessageIds; ++i) {
        ASSERT_EQ(SMSCMessageIdAdd("R", std::to_string(i).c_str(), "gw", "u", "s", "r"), 1) << i;
    }
    EXPECT_EQ(SMSCMessageIdAdd("R", "refused", "gw", "u", "s", "r"), 0);
    SmsMessageIdRecord record{};
    EXPECT_EQ(SMSCMessageIdGet2("R", "refused", &record), 0);
    EXPECT_EQ(SMSCMessageIdGet2("R", "0", &record), 1);

    blocker.Remove();
    ASSERT_EQ(SMSCMessageIdAdd("R", "last", "gw", "u", "s", "r"), 1);
    const std::string total = std::to_string(acctstore::kMaxPendingMessageIds + 1);
    EXPECT_EQ(QueryFile(today,
                        "SELECT count(*), count(DISTINCT smsc_id), "
                        "sum(smsc_id = 'refused') FROM message_ids"),
              total + "|" + total + "|0\n");
}

// Entries still waiting when the process ends normally are written on its way out, and the
// database is closed whole.
TEST_F(MessageIdsTest, WaitingEntriesAreWrittenAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again: it writes into its parent's directory.
    const char* inherited = std::getenv("MSGRELAY_TEST_PARENT_HOME");
    const std::string parentHome = inherited != nullptr ? inherited : Home();
    ScopedEnv parentHomeEnv("MSGRELAY_TEST_PARENT_HOME", parentHome);
    EXPECT_EXIT(
        {
            std::filesystem::remove_all(Home());  // exit leaves the child's own directory behind
            setenv("MSGRELAY_HOME", parentHome.c_str(), 1);
            const int added = SMSCMessageIdAdd("R", "at-exit", "gw-exit", "u", "s", "r");
            std::exit(added == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string today = TrackingDir() + DayFile(0);
    EXPECT_FALSE(Exists(today + "-wal"));
    EXPECT_EQ(QueryFile(today, "SELECT smsc_id, gateway_id FROM message_ids"), "at-exit|gw-exit\n");
}

TEST_F(MessageIdsTest, MissingIdsAreRefused) {
    EXPECT_EQ(SMSCMessageIdAdd("R", "", "gw", "u", "s", "r"), 0);
    EXPECT_EQ(SMSCMessageIdAdd("R", nullptr, "gw", "u", "s", "r"), 0);
    SmsMessageIdRecord record{};
    EXPECT_EQ(SMSCMessageIdGet2("R", nullptr, &record), 0);
    EXPECT_TRUE(FilesIn(TrackingDir()).empty());
}

}  // namespace
}  // namespace msgrelay::testing
