// Message-id tracking: one database per local day, searched newest first over the days kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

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

class MessageIdsTest : public AcctstoreTest {
protected:
    // Connections are cached per file; the files go away with the test's directory.
    void TearDown() override { SMSCMessageIdCloseAll(); }

    std::string TrackingDir() const { return home_ / "SMPPData/"; }
};

TEST_F(MessageIdsTest, AddedIdIsFoundWithItsDetails) {
    const time_t before = time(nullptr);
    const std::string longGatewayId(200, 'g');
    ASSERT_EQ(SMSCMessageIdAdd("RouteA", "smsc-1", longGatewayId.c_str(), "alice", "+111", "+222"),
              1);
    const time_t after = time(nullptr);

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

TEST_F(MessageIdsTest, ConcurrentAddsAreAllFound) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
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
