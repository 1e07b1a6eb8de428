// Child processes: argv passed verbatim without a shell, standard descriptors, exit statuses,
// and time-outs that take the child's whole process group down.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::ReadFile;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;
using msgrelay::testing::WaitFor;
using msgrelay::testing::WriteFile;

// A process that is gone or only a zombie waiting for its (new) parent to reap it.
bool ProcessEnded(pid_t pid) {
    // In /proc/<pid>/stat the first field is the pid, the second the command and the third the
    // one-letter state.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField;
    std::string command;
    char state = 0;
    // A read that fails means there is no /proc entry, so the process is gone.
    if (!(stat >> pidField >> command >> state)) {
        return true;
    }
    // 'Z' (zombie) and 'X' (dead) both count as ended; a background process left behind may stay a
    // zombie until its new parent reaps it.
    return state == 'Z' || state == 'X';
}

UniqueFd OpenForWriting(const std::string& path) {
    // O_TRUNC makes each use start from an empty file. O_CLOEXEC keeps the file out of children
    // unless it is handed over explicitly as a standard descriptor.
    return UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
}

TEST(RunProcess, ReportsExitStatusAndTerminatingSignal) {
    struct Case {
        std::vector<std::string> argv;
        bool exited;
        int exitStatus;
        int termSignal;
    };
    const Case cases[] = {
        {{"true"}, true, 0, 0},
        {{"sh", "-c", "exit 3"}, true, 3, 0},
        {{"/bin/sh", "-c", "exit 255"}, true, 255, 0},
        {{"sh", "-c", "kill -TERM $$"}, false, 0, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // Braces build SpawnOptions from argv alone; bare program names such as "sh" are found
        // through PATH, and 10000 ms is only an upper bound.
        const ProcessResult result = RunProcess({c.argv}, 10000);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.spawnError, 0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exited, c.exited);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.termSignal, c.termSignal);
    }
}

TEST(RunProcess, PassesArgumentsVerbatimWithoutAShell) {
    TempDir dir;
    const std::vector<std::string> args = {
        "two words", "it's", "say \"hi\"", "a;b", "$(id)", "`id`", "*", "", "back\\slash", "x\ny"};
    UniqueFd out = OpenForWriting(dir / "out");
    ASSERT_TRUE(out.Valid());
    SpawnOptions options;
    // printf reuses its format for every argument, so each argument comes out as its own bracketed
    // line, and the empty one as "[]". The C++ "\\n" is the two characters printf turns into a
    // newline.
    options.argv = {"printf", "[%s]\\n"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdoutFd = out.Get();
    const ProcessResult result = RunProcess(options, 10000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    std::string expected;
    for (const std::string& arg : args) {
        expected += "[" + arg + "]\n";
    }
    EXPECT_EQ(ReadFile(dir / "out"), expected);
}

TEST(RunProcess, ConnectsStandardDescriptors) {
    TempDir dir;
    WriteFile(dir / "in", "line one\nline two\n");
    UniqueFd in(open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out = OpenForWriting(dir / "out");
    UniqueFd err = OpenForWriting(dir / "err");
    ASSERT_TRUE(in.Valid() && out.Valid() && err.Valid());
    // Fields in order: argv, then the stdin, stdout and stderr descriptors.
    SpawnOptions options{{"sh", "-c", "cat; echo oops >&2"}, in.Get(), out.Get(), err.Get()};
    EXPECT_TRUE(RunProcess(options, 10000).exited);
    EXPECT_EQ(ReadFile(dir / "out"), "line one\nline two\n");
    EXPECT_EQ(ReadFile(dir / "err"), "oops\n");

    // Without a given stdin the child reads /dev/null: it ends instead of waiting for input.
    UniqueFd out2 = OpenForWriting(dir / "out2");
    // A stdin of -1 means none is given.
    const ProcessResult result = RunProcess({{"cat"}, -1, out2.Get()}, 10000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(ReadFile(dir / "out2"), "");
}

TEST(RunProcess, ChildInheritsNoOtherDescriptor) {
    // Deliberately without FD_CLOEXEC: the spawn itself must close it.
    UniqueFd leaked(fcntl(STDERR_FILENO, F_DUPFD, 50));
    ASSERT_TRUE(leaked.Valid());
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(leaked.Get());
    const ProcessResult result = RunProcess({{"sh", "-c", probe}}, 10000);
    ASSERT_TRUE(result.exited);
    // "test -e" exits 1 when the path is missing, so status 1 shows the descriptor is absent in
    // the child, while 0 would show it was inherited.
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    TempDir dir;
    const std::string pidFile = dir / "bg.pid";
    // In sh -c, $0 is the first argument after the script, here the pid file. The foreground sleep
    // outlasts the 300 ms limit while the background sleep records its pid.
    SpawnOptions options{{"sh", "-c", "sleep 30 & echo $! > \"$0\"; sleep 30", pidFile}};
    const ProcessResult result = RunProcess(options, 300);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.termSignal, SIGKILL);

    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(pidFile).value_or("").find('\n') != std::string::npos; }));
    const pid_t background = static_cast<pid_t>(std::stol(*ReadFile(pidFile)));
    // The background sleep is not the direct child, so it ending shows the time-out reached the
    // whole process group.
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(background); }));
}

TEST(ChildProcess, KillAndDestructionTakeTheGroupDown) {
    TempDir dir;
    // One pass ends the child with Kill, the other lets the destructor do it at the end of the
    // inner scope.
    for (const bool explicitKill : {true, false}) {
        const std::string pidFile = dir / (explicitKill ? "kill.pid" : "dtor.pid");
        int error = -1;
        {
            ChildProcess child = ChildProcess::Spawn(
                {{"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}}, &error);
            ASSERT_EQ(error, 0);
            ASSERT_TRUE(child.Running());
            ASSERT_TRUE(WaitFor(
                [&] { return ReadFile(pidFile).value_or("").find('\n') != std::string::npos; }));
            // Because the child leads its own group, a signal sent to the group also reaches the
            // background sleep.
            EXPECT_EQ(getpgid(child.Pid()), child.Pid());  // leads its own group
            if (explicitKill) {
                child.Kill();
                EXPECT_FALSE(child.Running());
            }
        }
        const pid_t background = static_cast<pid_t>(std::stol(*ReadFile(pidFile)));
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(background); }));
    }
}

TEST(ChildProcess, WaitWithoutLimitReturnsTheStatus) {
    int error = -1;
    ChildProcess child = ChildProcess::Spawn({{"sh", "-c", "sleep 0.2; exit 7"}}, &error);
    ASSERT_TRUE(child.Running());
    // A limit of -1 waits without any time limit.
    const ProcessResult result = child.Wait(-1);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_FALSE(child.Running());
    // Once the child has been reaped, a further Wait finds nothing and reports started as false.
    EXPECT_FALSE(child.Wait(-1).started);  // nothing left to wait for
}

TEST(RunProcess, MissingProgramIsASpawnError) {
    // A bare name absent from PATH and an absolute path that does not exist both fail before start
    // with ENOENT.
    for (const char* program : {"msgrelay-no-such-program", "/nonexistent/dir/program"}) {
        SCOPED_TRACE(program);
        const ProcessResult result = RunProcess({{program, "arg"}}, 10000);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.spawnError, ENOENT);
    }
    // An empty argv is refused with EINVAL.
    EXPECT_EQ(RunProcess({}, 10000).spawnError, EINVAL);
}

TEST(FindOnPath, FindsOnlyExecutableRegularFiles) {
    TempDir dir;
    // "tool" has execute bits (0750) and "plain" has none (0640); the directory has execute bits
    // but is still not a regular file.
    WriteFile(dir / "tool", "#!/bin/sh\n");
    ASSERT_EQ(chmod((dir / "tool").c_str(), 0750), 0);
    WriteFile(dir / "plain", "data");
    ASSERT_EQ(chmod((dir / "plain").c_str(), 0640), 0);
    ASSERT_EQ(mkdir((dir / "subdir").c_str(), 0750), 0);

    // The first PATH entry does not exist and has to be skipped without ending the search.
    ScopedEnv path("PATH", "/nonexistent:" + dir.Path());
    EXPECT_EQ(FindOnPath("tool"), dir / "tool");
    EXPECT_EQ(FindOnPath("plain"), std::nullopt);
    EXPECT_EQ(FindOnPath("subdir"), std::nullopt);
    EXPECT_EQ(FindOnPath("missing"), std::nullopt);
    // A name containing a slash is checked as given, not looked up through PATH.
    EXPECT_EQ(FindOnPath(dir / "tool"), dir / "tool");
    EXPECT_EQ(FindOnPath(dir / "plain"), std::nullopt);
    EXPECT_EQ(FindOnPath(""), std::nullopt);
}

}  // namespace
}  // namespace msgrelay::platform
