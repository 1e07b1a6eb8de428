// The installed tree: `cmake --install` into a temporary prefix lays out the program with its
// run-time libraries beside it, the sample settings, the systemd unit and the web
// administration's templates, and the installed program starts from there, says it is ready
// and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/cli_process.h"
#include "e2e/gateway_process.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

TEST(CliInstallTest, TheInstalledTreeStartsAndStopsOnSigterm) {
    TempDir prefix;
    CliRun install;
    install.binary = "/usr/bin/cmake";
    install.args = {"--install", MSGRELAY_BUILD_DIR, "--prefix", prefix.Path()};
    install.timeout = 120s;
    const CliResult installed = RunCli(install);
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    for (const char* file :
         {"bin/msgrelay", "bin/libpdulink.so", "bin/libacctstore.so", "bin/libtlsshim.so",
          "bin/libdbbridge.so", "share/msgrelay/SMSGW.INI.sample",
          "share/msgrelay/msgrelay.service", "share/doc/msgrelay/README.md"}) {
        EXPECT_TRUE(Exists(prefix / file)) << file;
    }
    // Every template the administration draws its pages into, and its style sheet, as shipped.
    for (const char* file :
         {"INDEX.HTM", "STATUS.HTM", "MSGQ.HTM", "USERS.HTM", "ACCOUNTS.HTM", "LOGFILES.HTM",
          "INBOX.HTM", "EVENTLOG.HTM", "ACTIVITY.HTM", "admin.css"}) {
        const auto installedFile = ReadFile(prefix / (std::string("bin/WEBADMIN/") + file));
        ASSERT_TRUE(installedFile.has_value()) << file;
        EXPECT_EQ(*installedFile,
                  ReadFile(std::string(MSGRELAY_SOURCE_DIR "/dist/webadmin/") + file).value_or(""))
            << file;
    }

    // The sample settings, as the README's service section installs them.
    TempDir home;
    WriteFile(home / "SMSGW.INI",
              ReadFile(prefix / "share/msgrelay/SMSGW.INI.sample").value_or(""));
    chmod((home / "SMSGW.INI").c_str(), 0600);
    ExpectCleanCheck(home.Path());
    GatewayProcess gateway(home.Path(), prefix / "bin/msgrelay");
    gateway.Start();
    ASSERT_TRUE(gateway.WaitForOutput("msgrelay: ready", 20s)) << gateway.Output();
    EXPECT_NE(gateway.Output().find("route Modem1: SMPP - 127.0.0.1:2775 (SMPP link)"),
              std::string::npos)
        << gateway.Output();
    EXPECT_EQ(gateway.Output().find("warning:"), std::string::npos) << gateway.Output();
    gateway.Signal(SIGTERM);
    const auto status = gateway.WaitExit(30s);
    ASSERT_TRUE(status.has_value()) << gateway.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << gateway.Output();
    EXPECT_NE(gateway.Output().find("Shutdown complete!"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing
