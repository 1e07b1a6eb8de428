// Child processes through posix_spawn: an argument vector (never a shell), the given
// descriptors on 0, 1 and 2 and nothing else, a process group of its own, default signal
// handling, and a wait that kills the whole group at its time-out.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/clock.h"

// Passed to every spawn, so children inherit this process's environment.
extern char** environ;

namespace msgrelay::platform {

namespace {

constexpr unsigned kWaitPollMs = 10;  // waitpid polling when pidfd_open is unavailable

// Destroys the actions only when init succeeded. Spawn checks Ok before using them.
class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool Ok() const { return ok_; }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool Ok() const { return ok_; }
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

// A descriptor meant for one of the standard slots is moved above 2 first when it sits on
// another standard slot, so that one dup2 cannot overwrite the source of the next.
int StableSource(int fd, int target, UniqueFd* holder) {
    // Negative means "not given" and passes through. Example: stdout from fd 2 and stderr from fd
    // 1. dup2(2,1) would overwrite fd 1 before dup2(1,2) reads it, so fd 1 is first copied to the
    // lowest free fd of 3 or above.
    if (fd < 0 || fd > 2 || fd == target) {
        return fd;
    }
    // The copy is close-on-exec and lives in the holder until Spawn returns, which covers the
    // posix_spawn call.
    holder->Reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    return holder->Get();
}

int AddStandardDescriptors(const SpawnOptions& options, posix_spawn_file_actions_t* actions,
                           UniqueFd holders[3]) {
    const int sources[3] = {StableSource(options.stdinFd, 0, &holders[0]),
                            StableSource(options.stdoutFd, 1, &holders[1]),
                            StableSource(options.stderrFd, 2, &holders[2])};
    const int given[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
    for (int slot = 0; slot < 3; ++slot) {
        if (given[slot] >= 0 && sources[slot] < 0) {
            return errno;  // the F_DUPFD_CLOEXEC above failed
        }
    }
    // A missing stdin becomes /dev/null read-only. Slots 1 and 2 with no descriptor get no action
    // and stay as the child inherits them.
    int error = sources[0] >= 0
                    ? posix_spawn_file_actions_adddup2(actions, sources[0], 0)
                    : posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    for (int slot = 1; slot < 3 && error == 0; ++slot) {
        if (sources[slot] >= 0) {
            error = posix_spawn_file_actions_adddup2(actions, sources[slot], slot);
        }
    }
    // Closes every descriptor from 3 up in the child, the holder copies included.
    return error == 0 ? posix_spawn_file_actions_addclosefrom_np(actions, 3) : error;
}

// Ignored dispositions and blocked signals survive exec. The child therefore gets an empty mask
// and default handling for SIGPIPE, SIGINT, SIGTERM and SIGHUP.
int SetAttributes(posix_spawnattr_t* attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signo : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signo);
    }
    int error = posix_spawnattr_setflags(
        attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) {
        // Group 0 makes the child's pid its group id, which is what kill(-pid_) in Wait and Kill
        // addresses.
        error = posix_spawnattr_setpgroup(attributes, 0);
    }
    if (error == 0) {
        error = posix_spawnattr_setsigmask(attributes, &none);
    }
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(attributes, &defaults);
    }
    return error;
}

void FillStatus(int status, ProcessResult* result) {
    if (WIFEXITED(status)) {
        result->exited = true;
        result->exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->termSignal = WTERMSIG(status);
    }
}

// Reaps `pid`, retrying when a signal interrupts. False when it is not our child (any more).
bool Reap(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) {
            return true;
        }
        // ECHILD ends the loop when the pid was already reaped or is not our child.
        if (errno != EINTR) {
            return false;
        }
    }
}

// Waits for `pid` to end (without reaping it) for at most `timeoutMs`. True when it ended.
bool WaitForExit(pid_t pid, int timeoutMs) {
    const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeoutMs);
    // A pidfd becomes readable (POLLIN) once the process ends, so poll waits without a busy loop.
    UniqueFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        const uint64_t now = MonotonicMs();
        // Clamped at 0 once the deadline passes. That gives a final non-waiting check.
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        if (pidFd.Valid()) {
            pollfd entry{pidFd.Get(), POLLIN, 0};
            const int ready = poll(&entry, 1, left);
            if (ready >= 0) {
                return ready > 0;
            }
            if (errno != EINTR) {
                pidFd.Reset();  // poll itself failed: fall back to polling waitid
            }
            // On EINTR the loop recomputes the time left and polls again.
            continue;
        }
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so Wait can still kill its group. WNOHANG with no
        // exit returns 0 and leaves si_pid zero, hence the pid comparison.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        if (left == 0) {
            return false;
        }
        // Each sleep is 10 ms, so a time-out can overshoot by about that much.
        SleepMs(kWaitPollMs);
    }
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

// The child currently owned is killed and reaped before another is taken over.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// A child dropped without Wait is killed with its group and reaped, leaving no zombie.
ChildProcess::~ChildProcess() {
    Kill();
}

ChildProcess ChildProcess::Spawn(const SpawnOptions& options, int* spawnError) {
    int ignored = 0;
    int& error = spawnError != nullptr ? *spawnError : ignored;
    ChildProcess child;
    if (options.argv.empty() || options.argv[0].empty()) {
        error = EINVAL;
        return child;
    }
    // The pointers refer to options.argv's strings, which outlive the call. The spawn functions do
    // not write through them.
    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const std::string& arg : options.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.Ok() || !attributes.Ok()) {
        error = ENOMEM;
        return child;
    }
    // Declared here so the duplicated descriptors stay open until posix_spawn has run.
    UniqueFd holders[3];
    error = AddStandardDescriptors(options, actions.Get(), holders);
    if (error == 0) {
        error = SetAttributes(attributes.Get());
    }
    if (error != 0) {
        return child;
    }
    pid_t pid = -1;
    // "tool" is searched on PATH by posix_spawnp. "./tool" or "/bin/tool" is used as written.
    const bool searchPath = options.argv[0].find('/') == std::string::npos;
    error = searchPath
                ? posix_spawnp(&pid, argv[0], actions.Get(), attributes.Get(), argv.data(), environ)
                : posix_spawn(&pid, argv[0], actions.Get(), attributes.Get(), argv.data(), environ);
    // error is posix_spawn's return value, not errno.
    if (error == 0) {
        child.pid_ = pid;
    }
    return child;
}

// A negative timeoutMs waits without limit. A timeoutMs of 0 checks once and kills at once if the
// child is still running.
ProcessResult ChildProcess::Wait(int timeoutMs) {
    ProcessResult result;
    if (pid_ <= 0) {
        return result;
    }
    result.started = true;
    if (timeoutMs >= 0 && !WaitForExit(pid_, timeoutMs)) {
        result.timedOut = true;
        // The group goes first, while the leader is still unreaped and its id cannot be reused.
        kill(-pid_, SIGKILL);
    }
    int status = 0;
    // After SIGKILL this blocks until the child has died. pid_ is cleared either way, so the
    // destructor does nothing more.
    if (Reap(pid_, &status)) {
        FillStatus(status, &result);
    }
    pid_ = -1;
    return result;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) {
        return;
    }
    // Blocks until the child is reaped. This runs in the destructor and in move assignment.
    kill(-pid_, SIGKILL);
    int status = 0;
    Reap(pid_, &status);
    pid_ = -1;
}

// spawnError is set only when no child started. Otherwise the result comes from Wait.
ProcessResult RunProcess(const SpawnOptions& options, int timeoutMs) {
    int error = 0;
    ChildProcess child = ChildProcess::Spawn(options, &error);
    if (!child.Running()) {
        ProcessResult result;
        result.spawnError = error;
        return result;
    }
    return child.Wait(timeoutMs);
}

std::optional<std::string> FindOnPath(const std::string& program) {
    // access checks the real user and group ids. A directory is refused even when it has the
    // execute bit.
    const auto isExecutable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) {
        return std::nullopt;
    }
    // A name containing "/" is checked as given and never searched.
    if (program.find('/') != std::string::npos) {
        return isExecutable(program) ? std::optional<std::string>(program) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // Example: with PATH "/usr/bin::/bin" the candidates are "/usr/bin/prog", "./prog" and
    // "/bin/prog". A trailing ":" likewise ends with "./prog".
    const std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        const std::string_view dir = dirs.substr(start, end == dirs.npos ? dirs.npos : end - start);
        // An empty entry means the working directory, as in every shell.
        std::string candidate(dir.empty() ? "." : dir);
        if (candidate.back() != '/') {
            candidate += '/';
        }
        candidate += program;
        if (isExecutable(candidate)) {
            return candidate;
        }
        if (end == dirs.npos) {
            return std::nullopt;
        }
        start = end + 1;
    }
}

}  // namespace msgrelay::platform
