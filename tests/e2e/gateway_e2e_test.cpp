// The msgrelay program itself: single instance, the ways it stops, route threads, the run-time
// libraries, file modes and the crash report.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/cli_process.h"
#include "e2e/gateway_process.h"
#include "platform/files.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class GatewayE2ETest : public ::testing::Test {
protected:
    // An SMPP route to a closed loopback port, with its section: a route thread starts for it
    // and keeps failing to connect, which is all these tests need of a route.
    static inline const std::string kRoute = "SMPP - 127.0.0.1:9";
    static inline const std::string kRouteSection =
        "[SMPP - 127.0.0.1:9]\r\nUserName=msgrelay\r\nPassword=secret\r\n";

    // Writes SMSGW.INI as the gateway keeps it (mode 0600). `checked`: `msgrelay check` finds
    // nothing in it, as in every configuration the tests use unless they are about a mistake.
    void WriteIni(const std::string& ini, bool checked = true) {
        WriteFile(home_ / "SMSGW.INI", ini);
        chmod((home_ / "SMSGW.INI").c_str(), 0600);
        if (checked) {
            ExpectCleanCheck(home_.Path());
        }
    }
    std::string DebugLogText() const { return ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }
    // The gateway is past its guard once its shared section exists.
    bool WaitUntilGuarded(const GatewayProcess& gateway) const {
        return WaitFor([&] { return Exists("/dev/shm/" + gateway.InstanceName()); });
    }
    // The gateway has started its route threads once it holds the route's first lock.
    bool WaitForRoute(unsigned route, unsigned thread = 1) const {
        const std::string lock =
            home_ / "STATS/ROUTE-" + std::to_string(route) + "-" + std::to_string(thread) + ".LCK";
        return WaitFor([&] { return platform::IsLockHeld(lock); });
    }
    static void ExpectCleanExit(GatewayProcess& gateway) {
        const auto status = gateway.WaitExit(20s);
        ASSERT_TRUE(status.has_value()) << gateway.Output();
        ASSERT_TRUE(WIFEXITED(*status)) << gateway.Output();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << gateway.Output();
        EXPECT_NE(gateway.Output().find("Shutdown complete!"), std::string::npos);
    }

    TempDir home_;
};

TEST_F(GatewayE2ETest, ASecondInstanceIsRefusedAndACrashedOneDoesNotBlock) {
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nModem1=" + kRoute + "\r\n" + kRouteSection);
    GatewayProcess first(home_.Path());
    first.Start();
    ASSERT_TRUE(WaitForRoute(1)) << first.Output();
    const std::string logBefore = DebugLogText();

    GatewayProcess second(home_.Path());
    second.SetInstanceName(first.InstanceName());
    second.Start();
    const auto status = second.WaitExit(10s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 255);
    EXPECT_TRUE(std::regex_search(
        second.Output(), std::regex("^msgrelay .* is already active on this workstation\\.\n")))
        << second.Output();
    // The refused instance touched nothing: the first one's log is as it was, and its route
    // lock is still held.
    EXPECT_EQ(DebugLogText().substr(0, logBefore.size()), logBefore);
    EXPECT_EQ(DebugLogText().find("already active"), std::string::npos);
    EXPECT_TRUE(platform::IsLockHeld(home_ / "STATS/ROUTE-1-1.LCK"));

    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitExit(10s).has_value());
    GatewayProcess third(home_.Path());
    third.SetInstanceName(first.InstanceName());
    third.Start();
    ASSERT_TRUE(WaitForRoute(1)) << third.Output();
    third.Signal(SIGTERM);
    ExpectCleanExit(third);
}

TEST_F(GatewayE2ETest, SignalsAndTheStopByteShutDownInOrder) {
    struct Case {
        const char* how;
        int signo;  // 0: the stop byte
    };
    for (const Case c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"stop byte", 0}}) {
        SCOPED_TRACE(c.how);
        WriteIni("[SMSGW]\r\nDebug=Yes\r\n");
        GatewayProcess gateway(home_.Path());
        gateway.Start();
        // Debug lines appear once the settings are loaded; wait for a late start-up line so the
        // signal meets a gateway that logs.
        ASSERT_TRUE(gateway.WaitForOutput("main: After CheckDatabaseIntegrity"))
            << gateway.Output();
        if (c.signo != 0) {
            gateway.Signal(c.signo);
        } else {
            ASSERT_TRUE(gateway.SetStopByte(1));
        }
        ExpectCleanExit(gateway);
        const std::string log = DebugLogText();
        if (c.signo != 0) {
            EXPECT_NE(gateway.Output().find("HandlerRoutine: Initiating shutdown..."),
                      std::string::npos);
        }
        EXPECT_NE(log.find("Shutdown:  Closing log files\r\n"), std::string::npos) << log;
    }
}

TEST_F(GatewayE2ETest, RaisingTheRestartTriggerStopsTheGateway) {
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nConfigurationUpdateTriggerRestart=20260101\r\n");
    GatewayProcess gateway(home_.Path());
    gateway.Start();
    ASSERT_TRUE(WaitUntilGuarded(gateway));
    ASSERT_TRUE(gateway.WaitForOutput("main: After CheckDatabaseIntegrity"));
    // A smaller value does not count; a greater one does.
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nConfigurationUpdateTriggerRestart=20251231\r\n");
    EXPECT_FALSE(gateway.WaitExit(2500ms).has_value());
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nConfigurationUpdateTriggerRestart=20270101\r\n");
    ExpectCleanExit(gateway);
    EXPECT_NE(DebugLogText().find("main:  Restarting for configuration update"), std::string::npos);
}

TEST_F(GatewayE2ETest, RouteThreadsStartOncePerTransmitterAndNeverTwice) {
    WriteIni(
        "[SMSGW]\r\nDebug=Yes\r\nUseQCache=Yes\r\nModem1=SMPP - one\r\nModem2=SMPP - "
        "two\r\nModem4=COM4\r\n"
        "[Modem - COM4]\r\nTransmitterCount=3\r\nReceiverCount=\r\n",
        // The gap before Modem4 is the point (start-up looks past it), and check warns of it.
        false);
    // The queue cache is on: start-up waits for its first scan before it starts the routes.
    // Somebody (another process) already runs route 2's thread.
    platform::LockFile held = platform::LockFile::TryAcquire(home_ / "STATS/ROUTE-2-1.LCK");
    ASSERT_TRUE(held.Held());

    GatewayProcess gateway(home_.Path());
    gateway.Start();
    for (const auto& [route, thread] : {std::pair{1u, 1u}, {4u, 1u}, {4u, 2u}, {4u, 3u}}) {
        EXPECT_TRUE(WaitForRoute(route, thread)) << route << "-" << thread;
    }
    EXPECT_FALSE(Exists(home_ / "STATS/ROUTE-1-2.LCK"));
    EXPECT_FALSE(Exists(home_ / "STATS/ROUTE-4-4.LCK"));
    EXPECT_EQ(DebugLogText().find("ROUTE-2-1.LCK,2,1"), std::string::npos);

    gateway.Signal(SIGTERM);
    ExpectCleanExit(gateway);
    // Each thread removed its own lock file; the one held by somebody else stays.
    EXPECT_FALSE(Exists(home_ / "STATS/ROUTE-1-1.LCK"));
    EXPECT_FALSE(Exists(home_ / "STATS/ROUTE-4-3.LCK"));
    EXPECT_TRUE(Exists(home_ / "STATS/ROUTE-2-1.LCK"));
}

TEST_F(GatewayE2ETest, WithDebugOffNoDebugLogAndNothingWritableByOthers) {
    // No settings files at all: the gateway creates them and runs on defaults.
    GatewayProcess gateway(home_.Path());
    gateway.Start();
    ASSERT_TRUE(WaitUntilGuarded(gateway));
    // The outbound activity log is opened half-way through start-up.
    ASSERT_TRUE(WaitFor(
        [&] { return !platform::ListDirectory(home_.Path(), "SMSOUT-*.LOG").empty(); }));
    gateway.Signal(SIGTERM);
    ExpectCleanExit(gateway);

    EXPECT_FALSE(Exists(home_ / "SMSDEBUG.LOG"));
    EXPECT_EQ(FileMode(home_ / "SMSGW.INI"), 0600);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Path())) {
        EXPECT_EQ(FileMode(entry.path().string()) & 022, 0) << entry.path();
    }
}

// The program run from a directory that lacks one of its run-time libraries.
class MissingLibraryTest : public GatewayE2ETest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingLibraryTest, TheGatewayRunsWithoutIt) {
    TempDir bin;
    const std::filesystem::path built = std::filesystem::path(GatewayBinary()).parent_path();
    for (const char* file : {"msgrelay", "libacctstore.so", "libtlsshim.so", "libdbbridge.so"}) {
        if (std::string(file) != GetParam()) {
            std::filesystem::copy_file(built / file, bin / file);
        }
    }
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nModem1=" + kRoute + "\r\n" + kRouteSection);
    GatewayProcess gateway(home_.Path(), bin / "msgrelay");
    gateway.Start();
    ASSERT_TRUE(WaitForRoute(1)) << gateway.Output();
    EXPECT_NE(DebugLogText().find(std::string("main:  ") + GetParam() + " not loaded"),
              std::string::npos);
    for (const char* other : {"libtlsshim.so", "libdbbridge.so"}) {
        if (std::string(other) != GetParam()) {
            EXPECT_NE(DebugLogText().find(std::string("main:  ") + other + " loaded"),
                      std::string::npos);
        }
    }
    gateway.Signal(SIGTERM);
    ExpectCleanExit(gateway);
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibraryTest,
                         ::testing::Values("libtlsshim.so", "libdbbridge.so"));

TEST_F(GatewayE2ETest, AFatalSignalWritesTheCrashReport) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer defers a signal sent from outside until the thread next passes through
    // one of its interceptors, so the report arrives late or not at all under load; the normal
    // and the AddressSanitizer runs check it.
    GTEST_SKIP() << "ThreadSanitizer defers asynchronous signals";
#endif
    WriteIni("[SMSGW]\r\nDebug=Yes\r\nModem1=" + kRoute + "\r\n" + kRouteSection);
    GatewayProcess gateway(home_.Path());
    gateway.Start();
    ASSERT_TRUE(WaitForRoute(1));
    gateway.Signal(SIGSEGV);
    const auto status = gateway.WaitExit(10s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << gateway.Output();
    EXPECT_EQ(WEXITSTATUS(*status), 45233 & 0xFF);
    const std::string report = ReadFile(home_ / "EXCEPT.LOG").value_or("");
    EXPECT_TRUE(
        std::regex_match(report, std::regex("Exception occurred in thread #\\d+\r\n"
                                            "Thread Description:  [^\r\n]*\r\n"
                                            "[A-Z][a-z]+ \\d{1,2}, \\d{4} @ \\d{2}:\\d{2}\r\n"
                                            "-------\r\n")))
        << report;
    EXPECT_NE(DebugLogText().find("UnhandledExceptionFilter:  Exception occurred in thread #"),
              std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing
