/*
 * Writes a crash report from inside a fatal-signal handler. InstallCrashReport fills a fixed
 * buffer with the EXCEPT.LOG path and captures the local-time offset, then installs
 * WriteCrashReport with the crash exit code. The handler reads only that buffer and what the
 * thread-number and debug-log modules expose for crash reports. Each report goes to three places:
 * a block appended to EXCEPT.LOG, one line in the debug log, and one line on standard error.
 */
#include "app/crash_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/thread_numbers.h"
#include "platform/fatal_signal.h"
#include "platform/files.h"

namespace msgrelay::app {
namespace {

// Filled before the handler is installed; the handler only reads it.
char gExceptLogPath[4096];

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// Runs inside the fatal-signal handler: async-signal-safe calls only.
void WriteCrashReport(int /*signo*/) {
    // The thread number and name are fetched and the time is read once, so the EXCEPT.LOG block,
    // the debug-log line and the echo all agree.
    char name[100];
    const unsigned number = ThreadNumberForCrashReport(name, sizeof name);
    const platform::SignalSafeTime now = platform::SignalSafeLocalTime();

    const int fd =
        open(gExceptLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, platform::kFileMode);
    if (fd >= 0) {
        platform::SignalSafeWriter report;
        report.Text("Exception occurred in thread #").Unsigned(number).Text("\r\n");
        report.Text("Thread Description:  ").Text(name).Text("\r\n");
        report.Text(kMonths[(now.month - 1) % 12]).Text(" ").Unsigned(now.day).Text(", ");
        report.Unsigned(now.year).Text(" @ ").Unsigned(now.hour, 2).Text(":");
        report.Unsigned(now.minute, 2).Text("\r\n-------\r\n");
        report.WriteTo(fd);
        close(fd);
    }

    platform::SignalSafeWriter line;
    line.Unsigned(now.hour, 2).Text(":").Unsigned(now.minute, 2).Text(":");
    line.Unsigned(now.second, 2).Text(":").Unsigned(now.millisecond, 3).Text(" [");
    line.Unsigned(number).Text("] UnhandledExceptionFilter:  ");
    line.Text("Exception occurred in thread #").Unsigned(number).Text("\r\n");
    // A negative descriptor means no debug log is open, so that line is dropped; the
    // standard-error echo is still written.
    if (const int log = DebugLogFdForCrashReport(); log >= 0) {
        line.WriteTo(log);
    }
    platform::SignalSafeWriter echo;
    echo.Text("UnhandledExceptionFilter: Exception occurred in thread #").Unsigned(number);
    echo.Text("\n");
    echo.WriteTo(STDERR_FILENO);
}

}  // namespace

void InstallCrashReport() {
    const std::string path = PrivateDataDirectory() + "EXCEPT.LOG";
    // At most 4095 bytes are copied and the buffer's last byte is never written, so the zero it
    // got from static initialisation stays as the terminator; a longer path is cut.
    std::strncpy(gExceptLogPath, path.c_str(), sizeof gExceptLogPath - 1);
    platform::CaptureLocalTimeOffset();
    platform::InstallFatalSignalHandler(WriteCrashReport, kCrashExitCode);
}

}  // namespace msgrelay::app
