// The command line of the real msgrelay: --help and --version answer without touching any data
// directory, a mistake on the command line exits 2 with the usage, and a data directory the
// gateway cannot use stops the start with one line that names it and says why.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "e2e/cli_process.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// How many lines `text` has.
size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliOptionsTest, HelpAndVersionAnswerWithoutCreatingAnyDirectory) {
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--help"}, "usage: msgrelay [options] [command [arguments]]"},
        {{"-h"}, "usage: msgrelay"},
        {{"--version"}, "msgrelay "},
        {{"--home", "named-home", "--version"}, "msgrelay "},
        {{"send", "--help"}, "usage: msgrelay send [options]"},
    };
    for (const auto& c : cases) {
        TempDir cwd;
        CliRun run;
        run.args = c.args;
        run.cwd = cwd.Path();
        run.unset = {"MSGRELAY_HOME", "MSGRELAY_PRIVATE_DIR", "MSGRELAY_LOG_DIR",
                     "MSGRELAY_DEBUG_LOG_DIR"};
        const CliResult result = RunCli(run);
        EXPECT_EQ(result.exitStatus, 0) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
        EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << c.args[0] << " created something";
    }
}

TEST(CliOptionsTest, AMistakeOnTheCommandLineExits2WithTheUsage) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--no-such-option"}, "unknown option --no-such-option"},
        {{"--home"}, "needs a value"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"send", "--to"}, "needs a value"},
        {{"send", "--text", "hi"}, "--to and --text are required"},
        {{"requeue"}, "missing operand"},
        {{"user", "rename", "x"}, "unknown action rename"},
    };
    for (const auto& c : cases) {
        TempDir cwd;
        CliRun run;
        run.args = c.args;
        run.cwd = cwd.Path();
        run.unset = {"MSGRELAY_HOME"};
        const CliResult result = RunCli(run);
        EXPECT_EQ(result.exitStatus, 2) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("usage: msgrelay"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// Starts the gateway on `home` (as `uid` when given) and expects it to refuse at once: a
// non-zero exit and one line on standard error naming the directory and the reason.
void ExpectRefusedStart(const std::string& home, const std::string& reason,
                        std::optional<uid_t> uid = std::nullopt) {
    CliRun run;
    run.env = {{"MSGRELAY_HOME", home},
               {"MSGRELAY_INSTANCE", "msgrelay-e2e-home-" + std::to_string(getpid())}};
    run.unset = {"MSGRELAY_PRIVATE_DIR", "MSGRELAY_LOG_DIR", "MSGRELAY_DEBUG_LOG_DIR"};
    run.uid = uid;
    run.timeout = 20s;
    const CliResult result = RunCli(run);
    EXPECT_FALSE(result.timedOut) << home << ": the gateway started\n" << result.err;
    EXPECT_NE(result.exitStatus, 0) << home << "\n" << result.err;
    EXPECT_EQ(LineCount(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("cannot use the data directory " + home), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
}

TEST(CliOptionsTest, AHomeUnderARegularFileRefusesToStart) {
    TempDir dir;
    WriteFile(dir / "plain-file", "not a directory\n");
    ExpectRefusedStart(dir / "plain-file/home/", "not a directory");
    ExpectRefusedStart(dir / "plain-file/", "not a directory");
}

// Root passes every permission bit; an immutable directory stops root too.
TEST(CliOptionsTest, AnImmutableHomeRefusesToStart) {
    TempDir dir;
    const std::string home = dir / "frozen/";
    std::filesystem::create_directory(home);
    CliRun chattr;
    chattr.binary = "/usr/bin/chattr";
    chattr.args = {"+i", home};
    const CliResult frozen = RunCli(chattr);
    if (frozen.exitStatus != 0) {
        GTEST_SKIP() << "this file system does not take the immutable attribute: " << frozen.err;
    }
    ExpectRefusedStart(home, "not writable: Operation not permitted");
    chattr.args = {"-i", home};
    RunCli(chattr);
}

// What a service account meets: a home of another account, and a read-only one of its own.
TEST(CliOptionsTest, AHomeTheGatewaysAccountCannotWriteRefusesToStart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the gateway as another account";
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string others = dir / "root-owned/";
    std::filesystem::create_directory(others);
    chmod(others.c_str(), 0755);
    ExpectRefusedStart(others, "owned by uid 0", nobody->pw_uid);

    const std::string readOnly = dir / "read-only/";
    std::filesystem::create_directory(readOnly);
    ASSERT_EQ(chown(readOnly.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    chmod(readOnly.c_str(), 0555);
    ExpectRefusedStart(readOnly, "not writable: Permission denied", nobody->pw_uid);
}

}  // namespace
}  // namespace msgrelay::testing
