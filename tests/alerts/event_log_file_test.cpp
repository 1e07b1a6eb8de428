// The gateway's own event log: one flattened line per alert in order, a file that never grows
// past its bound, and DisableEventLog keeping alerts out of it.
#include "alerts/event_log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "alerts/event_alert.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "platform/event_sink.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

// Splits text at each '\n' and drops the terminator, so "a\nb\n" gives {"a", "b"} and start ends
// at 4, the text's size; text after the last newline is not returned and fails the EXPECT, which
// catches a torn last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

// Returns -1 when stat fails, for example when the file was never created.
long FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

TEST(EventLogLine, StampLevelWordAndFlattenedText) {
    // Forcing UTC and calling tzset makes the stamp the same whatever zone the host runs in.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    const std::time_t when = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(EventLogLine(when, platform::kEventInformation, "service started."),
              "2023-11-14 22:13:20 Information service started.\n");
    // Each control character becomes one space: CR and LF give two spaces, tab gives one, and \x01
    // and \x7F give two. The literal is split so that "d" is not read as part of the \x7F hex
    // escape.
    EXPECT_EQ(EventLogLine(when, platform::kEventError,
                           "a\r\nb\tc\x01\x7F"
                           "d"),
              "2023-11-14 22:13:20 ERROR a  b c  d\n");
    // The two bytes of a UTF-8 sequence are above the control range and pass through unchanged.
    EXPECT_EQ(EventLogLine(when, platform::kEventWarning, "caf\xC3\xA9"),
              "2023-11-14 22:13:20 Warning caf\xC3\xA9\n");
}

TEST(EventLogFile, AlertsAreAppendedInOrderAndDisableEventLogSkipsThem) {
    testing::GatewayHome home("[SMSGW]\r\nDebug=No\r\n");
    const std::string log = PrivateDataDirectory() + "EVENTS.LOG";
    // Checking that the log is absent first means the three lines counted below come only from
    // this test.
    ASSERT_FALSE(testing::Exists(log));

    ReportEventAlert(platform::kEventInformation, "first");
    // The embedded CRLF does not start a new line in the file; it becomes two spaces, so three
    // reports still give three lines.
    ReportEventAlert(platform::kEventError, "second\r\nline");
    ReportEventAlert(platform::kEventWarning, "third");
    auto lines = Lines(ReadFile(log).value_or(""));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" Information first"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" ERROR second  line"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" Warning third"), std::string::npos) << lines[2];

    home.SetIni("[SMSGW]\r\nDebug=No\r\nDisableEventLog=Yes\r\n");
    ReportEventAlert(platform::kEventError, "not recorded");
    // Still three lines: once DisableEventLog=Yes is loaded, the report is not appended at all.
    EXPECT_EQ(Lines(ReadFile(log).value_or("")).size(), 3u);
}

TEST(EventLogFile, ManyWritersStayWithinTheBoundWithoutTornLines) {
    TempDir dir;
    const std::string log = dir / "EVENTS.LOG";
    const std::string backup = dir / "EVENTS.BAK";
    // Four writers of 200 lines of 100 bytes each write 80,000 bytes, far more than 4096, so the
    // log is turned over many times during the run.
    constexpr size_t kLimit = 4096;
    const std::string line = std::string(99, 'x') + "\n";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_TRUE(AppendEventLogLine(log, backup, line, kLimit));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // Each file holds at most the limit plus the lines that raced past it before the rename.
    const long bound = static_cast<long>(kLimit + 4 * line.size());
    EXPECT_LE(FileSize(log), bound);
    EXPECT_LE(FileSize(backup), bound);
    // A backup larger than the limit shows that at least one full turn-over took place.
    EXPECT_GT(FileSize(backup), static_cast<long>(kLimit));
    for (const std::string& path : {log, backup}) {
        for (const std::string& l : Lines(ReadFile(path).value_or(""))) {
            // Every line must be exactly 99 'x', which fails if two appends interleaved inside one
            // line.
            ASSERT_EQ(l, line.substr(0, 99));
        }
    }
}

TEST(EventLogFile, AFailedWriteDoesNotStopTheEventSink) {
    testing::GatewayHome home("[SMSGW]\r\nDebug=No\r\n");
    // A directory where the file should be: the open fails.
    const std::string log = PrivateDataDirectory() + "EVENTS.LOG";
    // The trailing slash makes the log's own path a directory, so opening it as a file fails.
    ASSERT_TRUE(CreateDirectoryTree(log + "/"));
    // Records every text that reaches the platform sink, to show that reporting goes on after the
    // file write failed.
    struct Recorder : platform::EventSink {
        std::vector<std::string> seen;
        bool Report(int, std::string_view text) override {
            seen.emplace_back(text);
            return true;
        }
    } sink;
    SetEventSink(&sink);
    EXPECT_TRUE(ReportEventAlert(platform::kEventError, "still reported"));
    // Clears the sink before `sink` leaves scope, so no later report reaches a destroyed object.
    SetEventSink(nullptr);
    EXPECT_EQ(sink.seen, std::vector<std::string>{"still reported"});
}

}  // namespace
}  // namespace msgrelay
