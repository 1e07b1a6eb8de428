/*
 * Tests the activity logs written under a pinned store time of 7 March 2025, 09:05:02. The
 * outbound, inbound and web logs go to SMSOUT-, SMSIN- and SMSWEB-YYYYMMDD.LOG in the gateway
 * home. User logs go to <users dir>/<user>/SMS-YYYYMMDD.LOG. Each line is comma-separated, starts
 * with the timestamp and ends in CRLF. The fixture's INI sets UsersDir, tests rewrite it to change
 * switches, and TearDown closes every log so the next test opens fresh files.
 */
#include "store/activity_log.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/counters_test_support.h"

namespace msgrelay {
namespace {

using testing::FileMode;
using testing::GatewayHome;
using testing::ReadFile;
using testing::ScopedStoreTime;

// Gives both the file-name date 20250307 and the line prefix 2025-03-07 09:05:02.
constexpr SmsDateTime kMorning{2025, 3, 7, 9, 5, 2};

class ActivityLogFilesTest : public ::testing::Test {
protected:
    void TearDown() override { CloseActivityLogs(); }

    std::string Log(const std::string& name) const { return ReadFile(home_ / name).value_or(""); }

    // UsersDir=users puts user logs under users/ inside the gateway home.
    GatewayHome home_{"[SMSGW]\r\nUsersDir=users\r\n"};
    ScopedStoreTime time_{kMorning};
};

// Builds an outbound entry whose text becomes a trailing Text="..." field. With empty text the
// line ends at the result, as the expected lines at 787 and 789 show.
OutboundLogEntry Result(const std::string& id, const std::string& text) {
    OutboundLogEntry e;
    e.messageId = id;
    e.submittedBy = "alice";
    e.recipient = "+4917012345";
    e.result = "OK -- SMPP - hub";
    e.content.data = text;
    return e;
}

TEST_F(ActivityLogFilesTest, EachLogWritesItsDatedFile) {
    LogOutbound(Result("GW-1", "Hi"));
    LogRouteEvent("SMPP - hub", "SMPP Failure -- Bind failed");
    InboundLogEntry in;
    in.sender = "+4917012345";
    in.route = "SMPP - hub";
    LogInbound(in);
    WebLogEntry web;
    web.submitterAddress = "10.0.0.5";
    web.user = "alice";
    web.messageId = "GW-2";
    LogWeb(web);

    // The route event shares the outbound file: it uses System as the id and leaves the submitter
    // empty.
    EXPECT_EQ(Log("SMSOUT-20250307.LOG"),
              "2025-03-07 09:05:02,GW-1,alice,+4917012345,OK -- SMPP - hub,Text=\"Hi\"\r\n"
              "2025-03-07 09:05:02,System,,SMPP - hub,SMPP Failure -- Bind failed\r\n");
    EXPECT_EQ(Log("SMSIN-20250307.LOG"), "2025-03-07 09:05:02,+4917012345,SMPP - hub\r\n");
    EXPECT_EQ(Log("SMSWEB-20250307.LOG"), "2025-03-07 09:05:02,10.0.0.5,alice,GW-2,Text\r\n");
    // The log file is created with mode 0640.
    EXPECT_EQ(FileMode(home_ / "SMSOUT-20250307.LOG"), 0640);
}

TEST_F(ActivityLogFilesTest, ANewDateStartsANewFileEvenOnTheSameDayOfTheMonth) {
    // Opening creates the day's file empty, before any line is written.
    OpenOutboundLog();
    EXPECT_EQ(Log("SMSOUT-20250307.LOG"), "");
    EXPECT_TRUE(testing::Exists(home_ / "SMSOUT-20250307.LOG"));
    LogOutbound(Result("GW-1", ""));
    time_.Set({2025, 3, 8, 0, 0, 1});
    LogOutbound(Result("GW-2", ""));
    // The file follows the full date, so 8 April does not reuse the 8 March file.
    time_.Set({2025, 4, 8, 10, 0, 0});  // a month later, same day of the month
    LogOutbound(Result("GW-3", ""));

    EXPECT_NE(Log("SMSOUT-20250307.LOG").find(",GW-1,"), std::string::npos);
    EXPECT_EQ(Log("SMSOUT-20250308.LOG"),
              "2025-03-08 00:00:01,GW-2,alice,+4917012345,OK -- SMPP - hub\r\n");
    EXPECT_EQ(Log("SMSOUT-20250408.LOG"),
              "2025-04-08 10:00:00,GW-3,alice,+4917012345,OK -- SMPP - hub\r\n");
}

TEST_F(ActivityLogFilesTest, ExistingFileIsAppendedTo) {
    testing::WriteFile(home_ / "SMSOUT-20250307.LOG", "earlier line\r\n");
    // Existing content stays in front of the new line; the file is not truncated.
    LogOutbound(Result("GW-1", ""));
    EXPECT_EQ(Log("SMSOUT-20250307.LOG"),
              "earlier line\r\n2025-03-07 09:05:02,GW-1,alice,+4917012345,OK -- SMPP - hub\r\n");
}

TEST_F(ActivityLogFilesTest, SwitchesTurnEachLogOff) {
    // Yes, 1, yes and On are all accepted as turning a log off.
    home_.SetIni(
        "[SMSGW]\r\nUsersDir=users\r\nDisableOutLog=Yes\r\nDisableInLog=1\r\nDisableWebLog=yes\r\n"
        "DisableUserLog=On\r\n");
    OpenOutboundLog();
    LogOutbound(Result("GW-1", "x"));
    LogInbound(InboundLogEntry{});
    LogWeb(WebLogEntry{});
    UserLogEntry user;
    user.user = "alice";
    LogUser(user);
    EXPECT_TRUE(platform::ListDirectory(home_.Path(), "SMS*.LOG").empty());
    EXPECT_FALSE(testing::Exists(home_ / "users/alice/SMS-20250307.LOG"));
}

TEST_F(ActivityLogFilesTest, ExcludeSmsDetailsKeepsTheOtherExtras) {
    home_.SetIni("[SMSGW]\r\nExcludeSmsDetailsFromLog=Yes\r\n");
    OutboundLogEntry e = Result("GW-1", "secret code 1234");
    e.submitUser = "alice";
    e.routeName = "Hub";
    e.sender = "Bank";
    e.smscMsgId = "77";
    e.content.dcs = 0x10;
    LogOutbound(e);
    // The message text is dropped from the line, while the submit user, route name, sender and
    // SMSC id remain, joined by semicolons.
    EXPECT_EQ(Log("SMSOUT-20250307.LOG"),
              "2025-03-07 09:05:02,GW-1,alice,+4917012345,OK -- SMPP - hub,SubmitUser=alice;"
              "SMSCRouteName=Hub;Sender=Bank;SMSCMsgId=77\r\n");
}

TEST_F(ActivityLogFilesTest, TextWithLineBreaksStaysOneLineInEveryLog) {
    const std::string text = "first\r\nsecond\nthird\r";
    LogOutbound(Result("GW-1", text));
    WebLogEntry web;
    web.user = "alice";
    web.content.data = text;
    LogWeb(web);
    UserLogEntry user;
    user.user = "alice";
    user.operation = "SMSSubmit";
    user.content.data = text;
    LogUser(user);
    for (const std::string file :
         {"SMSOUT-20250307.LOG", "SMSWEB-20250307.LOG", "users/alice/SMS-20250307.LOG"}) {
        const std::string content = Log(file);
        // CR and LF in the text are written as the two-character escapes \r and \n.
        EXPECT_NE(content.find("first\\r\\nsecond\\nthird\\r"), std::string::npos) << file;
        // The first CR or LF in the file must be the line terminator, two bytes before the end.
        EXPECT_EQ(content.find_first_of("\r\n"), content.size() - 2) << file << ": " << content;
    }
}

TEST_F(ActivityLogFilesTest, UserLogGoesToEachUsersDirectory) {
    UserLogEntry entry;
    entry.user = "alice";
    entry.operation = "SMSSubmit";
    entry.recipient = "+4917012345";
    entry.messageId = "GW-1";
    LogUser(entry);
    entry.user = "bob";
    entry.messageId = "GW-2";
    LogUser(entry);
    entry.user = "alice";
    entry.messageId = "GW-3";
    time_.Set({2025, 3, 8, 8, 0, 0});
    // Each user gets a separate file, and the date is chosen per line: alice's third entry lands
    // in the 8 March file.
    LogUser(entry);

    EXPECT_EQ(Log("users/alice/SMS-20250307.LOG"),
              "2025-03-07 09:05:02,alice,SMSSubmit,+4917012345,,GW-1,Text\r\n");
    EXPECT_EQ(Log("users/bob/SMS-20250307.LOG"),
              "2025-03-07 09:05:02,bob,SMSSubmit,+4917012345,,GW-2,Text\r\n");
    EXPECT_EQ(Log("users/alice/SMS-20250308.LOG"),
              "2025-03-08 08:00:00,alice,SMSSubmit,+4917012345,,GW-3,Text\r\n");
    EXPECT_EQ(FileMode(home_ / "users/alice/SMS-20250307.LOG"), 0640);
}

TEST_F(ActivityLogFilesTest, UserLogFollowsUsersLogDir) {
    home_.SetIni("[SMSGW]\r\nUsersDir=users\r\nUsersLogDir=userlogs\r\n");
    UserLogEntry entry;
    entry.user = "carol";
    entry.operation = "SMSReceive";
    LogUser(entry);
    // UsersLogDir takes precedence over UsersDir for user logs.
    EXPECT_TRUE(testing::Exists(home_ / "userlogs/carol/SMS-20250307.LOG"));
    EXPECT_FALSE(testing::Exists(home_ / "users/carol/SMS-20250307.LOG"));
}

TEST_F(ActivityLogFilesTest, InternalAccountAndUnsafeNamesHaveNoUserLog) {
    // Covers the empty name, the internal account in either case, names starting with a dot, a
    // name containing a slash and a name containing a line break.
    for (const char* user : {"", "localsystem", "LocalSystem", "..", ".alice", "a/b", "x\r\ny"}) {
        UserLogEntry entry;
        entry.user = user;
        entry.operation = "SMSSubmit";
        LogUser(entry);
    }
    EXPECT_TRUE(platform::ListDirectory(home_ / "users/", "*", platform::EntryKind::kAll).empty());
    // Rejecting a user must not send the line to a gateway-wide log either.
    EXPECT_TRUE(platform::ListDirectory(home_.Path(), "SMS*.LOG").empty());
}

TEST_F(ActivityLogFilesTest, DebugEchoesGatewayWideLinesToTheConsole) {
    ::testing::internal::CaptureStdout();
    LogOutbound(Result("GW-1", ""));
    // Without Debug, nothing is echoed to stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    home_.SetIni("[SMSGW]\r\nDebug=Yes\r\n");
    ::testing::internal::CaptureStdout();
    LogOutbound(Result("GW-2", ""));
    InboundLogEntry in;
    in.sender = "+49";
    in.route = "r";
    LogInbound(in);
    // Only gateway-wide lines are echoed: here the outbound and inbound lines, both with CRLF.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "2025-03-07 09:05:02,GW-2,alice,+4917012345,OK -- SMPP - hub\r\n"
              "2025-03-07 09:05:02,+49,r\r\n");
    home_.SetIni("[SMSGW]\r\n");
}

TEST_F(ActivityLogFilesTest, CloseThenLogAgainReopensTheSameFile) {
    LogOutbound(Result("GW-1", ""));
    CloseActivityLogs();
    // Logging after CloseActivityLogs reopens the day's file and appends, so GW-1 survives.
    LogOutbound(Result("GW-2", ""));
    const std::string content = Log("SMSOUT-20250307.LOG");
    EXPECT_NE(content.find(",GW-1,"), std::string::npos);
    EXPECT_NE(content.find(",GW-2,"), std::string::npos);
}

// The file-size limit of the process stands in for a full disk: a write past it fails with
// EFBIG after writing what fits, as a write to a full file system does with ENOSPC.
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ, so a write past the limit fails with EFBIG
    // instead of ending the process. The destructor restores both.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};

TEST_F(ActivityLogFilesTest, LinesLostOnAFullDiskAreCountedAndNeverHalfWritten) {
    LogOutbound(Result("GW-1", "first"));
    const std::string before = Log("SMSOUT-20250307.LOG");
    {
        // 20 bytes is less than one outbound line, so each of the three lines would be cut short.
        const FileSizeLimit full(before.size() + 20);  // room for part of one more line
        for (int i = 0; i < 3; ++i) {
            LogOutbound(Result("GW-lost", "never"));
        }
        // The file must be byte-for-byte as before: no part of a refused line remains.
        EXPECT_EQ(Log("SMSOUT-20250307.LOG"), before);
    }
    // Once writes succeed again, a System line reporting the 3 lost lines comes before GW-2.
    LogOutbound(Result("GW-2", "after"));
    EXPECT_EQ(Log("SMSOUT-20250307.LOG"),
              before +
                  "2025-03-07 09:05:02,System,3 lines of this log lost: the file could not be "
                  "written\r\n"
                  "2025-03-07 09:05:02,GW-2,alice,+4917012345,OK -- SMPP - hub,Text=\"after\"\r\n");
}

TEST_F(ActivityLogFilesTest, LinesFromManyThreadsNeverMix) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const std::string text(300, 't');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // Four threads each write 200 outbound lines of 300-character text. Threads 0 and 2 write
        // alice's user log and threads 1 and 3 write bob's, so the user log file being written
        // changes between users while threads run.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                LogOutbound(Result("GW-" + std::to_string(t), text));
                UserLogEntry user;
                user.user = t % 2 == 0 ? "alice" : "bob";  // the cached file changes hands
                user.operation = "SMSSubmit";
                user.content.data = text;
                LogUser(user);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The text ends at "\r" because getline strips only the "\n".
    const std::string expectedTail = ",alice,+4917012345,OK -- SMPP - hub,Text=\"" + text + "\"\r";
    std::istringstream out(Log("SMSOUT-20250307.LOG"));
    int count = 0;
    for (std::string line; std::getline(out, line); ++count) {
        ASSERT_EQ(line.rfind("2025-03-07 09:05:02,GW-", 0), 0u) << line;
        // Offset 24 skips the 20-character timestamp and comma, the 3 characters of "GW-" and the
        // one-digit thread number.
        ASSERT_EQ(line.substr(24), expectedTail) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
    const std::string alice = Log("users/alice/SMS-20250307.LOG");
    const std::string bob = Log("users/bob/SMS-20250307.LOG");
    const std::string userLine =
        "2025-03-07 09:05:02,alice,SMSSubmit,,,,Text,Text=" + text + "\r\n";
    // Alice's file holds 2 threads × 200 lines of exactly userLine's size.
    EXPECT_EQ(alice.size(), userLine.size() * (kThreads / 2) * kLines);
    EXPECT_EQ(alice.substr(0, userLine.size()), userLine);
    // Bob's lines are two bytes shorter because "bob" has two fewer letters than "alice".
    EXPECT_EQ(bob.size(), (userLine.size() - 2) * (kThreads / 2) * kLines);
}

}  // namespace
}  // namespace msgrelay
