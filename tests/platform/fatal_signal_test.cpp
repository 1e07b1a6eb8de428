// The fatal-signal handler, exercised in forked children that really fault; the lock-free
// formatting and clock it relies on.
#include "platform/fatal_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "child_process_helpers.h"
#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::ForkChild;
using msgrelay::testing::ReadFile;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;
using msgrelay::testing::WaitChild;

// 45233 is 176 × 256 + 177, so the parent sees exit status 177.
constexpr int kExitCode = 45233;  // the gateway's crash exit code; Linux keeps 45233 & 0xFF

// Opened in each child before the handler is installed, and written by the report.
int gMarkerFd = -1;

// Formats through SignalSafeWriter, so the file gets one line such as "fault 11\n" for SIGSEGV.
void WriteMarker(int signo) {
    SignalSafeWriter writer;
    writer.Text("fault ").Unsigned(static_cast<uint64_t>(signo)).Text("\n");
    writer.WriteTo(gMarkerFd);
}

// A report that itself faults: the handler must not run it a second time.
void WriteMarkerThenFault(int signo) {
    WriteMarker(signo);
    // SIGBUS arrives while the report is running. The case still expects a single line and the
    // crash exit code.
    raise(SIGBUS);
}

void WriteToInaccessiblePage() {
    // The page can be neither read nor written, so the store below faults with SIGSEGV.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Recursion deeper than any stack, which the compiler cannot turn into a loop.
volatile int gDepthLimit = INT_MAX;

// Each call keeps a 512-byte volatile frame and adds frame[0] after the inner call returns, so the
// recursion cannot become a tail call. With gDepthLimit volatile and set to INT_MAX, the stack
// runs out long before the limit is reached.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= gDepthLimit) {
        return frame[0];
    }
    return Recurse(depth + 1) + frame[0];
}

void OverflowTheStackOnAThread() {
    // The overflow happens off the main thread. That thread sets up its own alternate signal stack
    // first, because the handler cannot run on a stack with no room left.
    std::thread([] {
        EnsureAlternateSignalStack();
        Recurse(0);
    }).join();
}

// Holds a fault to cause, the report to run for it, and the signal the report line must name.
struct FaultCase {
    const char* what;
    void (*fault)();
    void (*report)(int);
    int signo;
};

// Each case runs in its own forked child, which installs the handler, faults and must end with
// the gateway's exit code after exactly one report line.
TEST(FatalSignalHandler, ReportsOnceAndExitsWithTheGatewayCode) {
    // The six cases cover raised faults, a hardware fault, abort, a stack overflow on a thread and
    // a fault inside the report itself.
    const FaultCase cases[] = {
        {"raise SIGSEGV", [] { raise(SIGSEGV); }, WriteMarker, SIGSEGV},
        {"write to a protected page", WriteToInaccessiblePage, WriteMarker, SIGSEGV},
        {"abort", [] { abort(); }, WriteMarker, SIGABRT},
        {"raise SIGFPE", [] { raise(SIGFPE); }, WriteMarker, SIGFPE},
        {"stack overflow on a thread", OverflowTheStackOnAThread, WriteMarker, SIGSEGV},
        {"fault inside the report", [] { raise(SIGSEGV); }, WriteMarkerThenFault, SIGSEGV},
    };
    TempDir dir;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string marker = dir / "EXCEPT.LOG";
        // The marker is removed first and then opened with O_APPEND in the child, so a second
        // report would add a second line and fail the comparison.
        unlink(marker.c_str());
        const pid_t child = ForkChild([&] {
            gMarkerFd = open(marker.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
            InstallFatalSignalHandler(c.report, kExitCode);
            c.fault();
            // Reaching this return would exit with 0 and fail the exit-code check.
            return 0;
        });
        ASSERT_GT(child, 0);
        const std::optional<int> status = WaitChild(child);
        ASSERT_TRUE(status.has_value());
        // The child must end by exiting, not by being killed by the signal.
        ASSERT_TRUE(WIFEXITED(*status)) << "raw status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), kExitCode & 0xFF);
        EXPECT_EQ(ReadFile(marker), "fault " + std::to_string(c.signo) + "\n");
    }
}

TEST(SignalSafeWriter, FormatsTextAndPaddedNumbers) {
    SignalSafeWriter writer;
    // Unsigned(v, w) pads with zeros to width w, so 9 and 5 become "09" and "05", while 123 at
    // width 2 keeps all three digits. UINT64_MAX gives all 20 digits, and a null text adds
    // nothing.
    writer.Text("thread #").Unsigned(7).Text(" at ").Unsigned(9, 2).Text(":").Unsigned(5, 2);
    writer.Text(" ").Unsigned(0).Text(" ").Unsigned(UINT64_MAX).Text(" ").Unsigned(123, 2);
    writer.Text(nullptr);
    EXPECT_EQ(std::string(writer.Data(), writer.Size()),
              "thread #7 at 09:05 0 18446744073709551615 123");
}

TEST(SignalSafeWriter, StopsAtItsCapacityAndWritesEverything) {
    SignalSafeWriter writer;
    const std::string longText(1500, 'x');
    // The buffer holds 1024 bytes. "head " plus 1019 of the 1500 x's fills it, and the padded
    // number after that is dropped.
    writer.Text("head ").Text(longText.c_str()).Unsigned(42, 30);
    ASSERT_EQ(writer.Size(), 1024u);
    EXPECT_EQ(std::string(writer.Data(), 5), "head ");

    TempDir dir;
    const int fd = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    // WriteTo must hand over all 1024 bytes, as the file's content confirms.
    writer.WriteTo(fd);
    close(fd);
    EXPECT_EQ(ReadFile(dir / "out"), std::string(writer.Data(), writer.Size()));
}

// gmtime_r is the reference for the calendar arithmetic.
TEST(CivilTimeFromUnixMs, AgreesWithGmtime) {
    // The fixed points include negative times, the 2000 leap day, 2100 (which is not a leap year),
    // 1900, and the last second of year 9999.
    std::vector<int64_t> seconds = {
        0,
        -1,
        86399,
        86400,
        951782400 /* 2000-02-29 */,
        951868800,
        4107542400 /* 2100-03-01 */,
        1735689599 /* 2024-12-31 23:59:59 */,
        -2208988800 /* 1900-01-01 */,
        253402300799 /* 9999-12-31 23:59:59 */,
    };
    // Every 37 hours and a bit for four centuries crosses each month end and leap rule.
    for (int64_t s = 946684800; s < 946684800 + 400LL * 366 * 86400; s += 37 * 3600 + 17) {
        // Stepping 133217 s through 146400 days adds about 95000 samples.
        seconds.push_back(s);
    }
    for (const int64_t s : seconds) {
        const time_t t = static_cast<time_t>(s);
        struct tm expected {};
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        // Adding 987 ms also checks how negative inputs are split. For example, -1 s becomes -13
        // ms, which must still read as 23:59:59.987 on the last day of 1969.
        const SignalSafeTime got = CivilTimeFromUnixMs(s * 1000 + 987);
        ASSERT_EQ(got.year, static_cast<unsigned>(expected.tm_year + 1900)) << s;
        ASSERT_EQ(got.month, static_cast<unsigned>(expected.tm_mon + 1)) << s;
        ASSERT_EQ(got.day, static_cast<unsigned>(expected.tm_mday)) << s;
        ASSERT_EQ(got.hour, static_cast<unsigned>(expected.tm_hour)) << s;
        ASSERT_EQ(got.minute, static_cast<unsigned>(expected.tm_min)) << s;
        ASSERT_EQ(got.second, static_cast<unsigned>(expected.tm_sec)) << s;
        ASSERT_EQ(got.millisecond, 987u) << s;
    }
}

// Compares down to the minute only, since seconds differ between the two readings.
bool SameMinute(const SignalSafeTime& got, const struct tm& local) {
    return got.year == static_cast<unsigned>(local.tm_year + 1900) &&
           got.month == static_cast<unsigned>(local.tm_mon + 1) &&
           got.day == static_cast<unsigned>(local.tm_mday) &&
           got.hour == static_cast<unsigned>(local.tm_hour) &&
           got.minute == static_cast<unsigned>(local.tm_min);
}

TEST(SignalSafeLocalTime, AgreesWithLocaltimeToTheMinute) {
    // POSIX zone strings need no time-zone database: UTC, UTC+05:30 and UTC-09:45.
    for (const char* zone : {"UTC0", "XST-05:30", "YST+09:45"}) {
        SCOPED_TRACE(zone);
        {
            // TZ is set, tzset reloads it, and CaptureLocalTimeOffset stores the offset that
            // SignalSafeLocalTime then applies, so the capture comes after tzset.
            ScopedEnv tz("TZ", std::string(zone));
            tzset();
            CaptureLocalTimeOffset();
            struct tm before {};
            struct tm after {};
            time_t now = time(nullptr);
            localtime_r(&now, &before);
            const SignalSafeTime got = SignalSafeLocalTime();
            now = time(nullptr);
            localtime_r(&now, &after);
            // A minute may turn between the readings: either side counts.
            EXPECT_TRUE(SameMinute(got, before) || SameMinute(got, after))
                << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":"
                << got.minute;
            EXPECT_LT(got.second, 60u);
            EXPECT_LT(got.millisecond, 1000u);
        }
        // Once ScopedEnv has restored TZ, the zone and the captured offset are reloaded so later
        // tests see the runner's own zone.
        tzset();
        CaptureLocalTimeOffset();
    }
}

}  // namespace
}  // namespace msgrelay::platform
