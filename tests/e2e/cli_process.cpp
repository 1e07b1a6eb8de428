/*
 * Runs one program as a child process, with standard input fed from a file and standard output and
 * error caught in files. It waits for the child, then hands back the exit status and both texts.
 * RunMsgrelay puts `--home`, and an optional `--instance`, in front of the arguments.
 * ExpectCleanCheck runs `check` through it.
 */
#include "e2e/cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/gateway_process.h"
#include "support/test_support.h"

namespace msgrelay::testing {

CliResult RunCli(const CliRun& run) {
    TempDir scratch;
    const std::string inputPath = scratch / "stdin";
    const std::string outPath = scratch / "stdout";
    const std::string errPath = scratch / "stderr";
    WriteFile(inputPath, run.input);
    const std::string binary = run.binary.empty() ? GatewayBinary() : run.binary;

    const pid_t pid = fork();
    // In the child, failures show only as exit codes: 126 when cwd cannot be entered, 125 when the
    // account cannot be taken, 127 when exec fails.
    if (pid == 0) {
        const int in = open(inputPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Names are unset before env is applied, so a name in both lists ends up set.
        for (const std::string& name : run.unset) {
            unsetenv(name.c_str());
        }
        for (const auto& [name, value] : run.env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) {
            _exit(126);
        }
        // The group is changed first, while the process still has the right to do so; the group id
        // used is the same number as uid.
        if (run.uid && (setgid(*run.uid) != 0 || setuid(*run.uid) != 0)) {
            _exit(125);
        }
        // The signal mask survives fork and exec, so it is cleared here to let the program act on
        // signals the test process may block.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& arg : run.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }

    CliResult result;
    const auto deadline = std::chrono::steady_clock::now() + run.timeout;
    int status = 0;
    // The parent polls every 10 ms instead of blocking, so it can kill the child at the deadline.
    // A killed or signalled child leaves exitStatus at -1.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    // Both files are read only once the child has been reaped.
    result.out = ReadFile(outPath).value_or("");
    result.err = ReadFile(errPath).value_or("");
    return result;
}

CliResult RunMsgrelay(const std::string& home, const std::vector<std::string>& args,
                      const std::string& instance, const std::string& input) {
    CliRun run;
    run.args = {"--home", home};
    if (!instance.empty()) {
        run.args.insert(run.args.end(), {"--instance", instance});
    }
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.input = input;
    return RunCli(run);
}

// Fails the test, without stopping it, on any exit status but 0.
void ExpectCleanCheck(const std::string& home) {
    const CliResult result = RunMsgrelay(home, {"check"});
    EXPECT_EQ(result.exitStatus, 0) << "msgrelay check:\n" << result.out << result.err;
}

}  // namespace msgrelay::testing
