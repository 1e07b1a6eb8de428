// Child processes, started with posix_spawn from an argument vector: never through a shell, so
// text from outside can never become shell syntax. Each child leads its own process group; a
// child that outlives its time-out is killed with its whole group and reaped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace msgrelay::platform {

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is the program; a name without "/" is found on PATH
    int stdinFd = -1;               // -1: /dev/null
    int stdoutFd = -1;              // -1: the gateway's own standard output
    int stderrFd = -1;              // -1: the gateway's own standard error
};

struct ProcessResult {
    bool started = false;
    int spawnError = 0;     // errno of a failed start
    bool timedOut = false;  // killed at the time-out
    bool exited = false;    // ended by exit (else by a signal)
    int exitStatus = 0;
    int termSignal = 0;
};

// A started child. Destroying a running child kills its group and reaps it.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts the child. Every other descriptor of the gateway is closed in the child.
    static ChildProcess Spawn(const SpawnOptions& options, int* spawnError);

    bool Running() const noexcept { return pid_ > 0; }
    pid_t Pid() const noexcept { return pid_; }

    // Waits up to `timeoutMs` (negative: no limit) for the child to end. On time-out, kills the
    // group, reaps the child and reports timedOut.
    ProcessResult Wait(int timeoutMs);
    // Kills the group and reaps the child.
    void Kill();

private:
    pid_t pid_ = -1;
};

// Spawns and waits: the usual way to run a helper program with a time-out.
ProcessResult RunProcess(const SpawnOptions& options, int timeoutMs);

// Full path of `program` found on PATH, or nullopt.
std::optional<std::string> FindOnPath(const std::string& program);

}  // namespace msgrelay::platform
