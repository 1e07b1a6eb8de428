/*
 * Locates php-cgi, tests it for FastCGI support, and starts and ends child processes. FindPhpCgi
 * tries the PHPRC directory, then each absolute PATH entry, then a fixed system path, and accepts
 * the first candidate that IsExecutableFile approves. ProbeFastCgi launches the found program with
 * "-v" through SpawnProcess, with its output on a pipe. It reads the banner until end of file, a
 * size cap or a deadline, then ends the child with EndProcess. EndProcess sends SIGTERM, waits
 * through ReapWithin, and escalates to SIGKILL if the grace runs out.
 */
#include "php/php_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <thread>

#include "platform/unique_fd.h"

namespace msgrelay::php {
namespace {

constexpr const char* kProgramName = "php-cgi";
constexpr const char* kDebianPhpCgi = "/usr/bin/php-cgi";
constexpr size_t kProbeOutputMax = 2048;
constexpr auto kProbeWait = std::chrono::seconds(60);

// stat follows links, so a link to an executable file counts. S_ISREG refuses directories even
// when they have execute bits, and access checks execute permission for the process's real user.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string InDirectory(std::string directory) {
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory + kProgramName;
}

// Waits up to `wait` for the child to end; true when it was reaped.
bool ReapWithin(pid_t pid, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A result of 0 means the child is still running. A failure other than EINTR, such as
        // ECHILD when no such child remains, also counts as reaped, since there is nothing left to
        // wait on.
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string FindPhpCgi(const char* phprc, const char* path) {
    if (phprc != nullptr && *phprc != '\0') {
        if (std::string candidate = InDirectory(phprc); IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    if (path != nullptr) {
        const std::string_view list(path);
        // For PATH "/usr/local/bin::bin:/usr/bin" this tries /usr/local/bin/php-cgi, skips the
        // empty and the relative entry, then tries /usr/bin/php-cgi. With no colon left, npos as
        // the count takes the rest of the list as the last entry.
        for (size_t from = 0;;) {
            const size_t colon = list.find(':', from);
            const std::string_view directory =
                list.substr(from, colon == std::string_view::npos ? colon : colon - from);
            // An empty or relative entry would mean the gateway's working directory: never
            // searched.
            if (!directory.empty() && directory.front() == '/') {
                if (std::string candidate = InDirectory(std::string(directory));
                    IsExecutableFile(candidate)) {
                    return candidate;
                }
            }
            if (colon == std::string_view::npos) {
                break;
            }
            from = colon + 1;
        }
    }
    // An empty string tells the caller that no candidate qualified.
    return IsExecutableFile(kDebianPhpCgi) ? kDebianPhpCgi : std::string();
}

bool ProbeFastCgi(const std::string& phpCgi) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    platform::UniqueFd reader(ends[0]);
    platform::UniqueFd writer(ends[1]);
    ProcessLaunch launch;
    launch.program = phpCgi;
    launch.arguments = {"-v"};
    launch.stdoutFd = writer.Get();
    const std::optional<pid_t> pid = SpawnProcess(launch);
    // The gateway's copy of the write end must close now. Only then does read return 0 once the
    // child exits; otherwise the loop would run on to the deadline.
    writer.Reset();
    if (!pid) {
        return false;
    }
    std::string banner;
    const auto until = std::chrono::steady_clock::now() + kProbeWait;
    while (banner.size() < kProbeOutputMax && std::chrono::steady_clock::now() < until) {
        pollfd entry{reader.Get(), POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char block[512];
        const ssize_t got = read(reader.Get(), block, sizeof block);
        if (got <= 0) {
            break;
        }
        banner.append(block, static_cast<size_t>(got));
    }
    // After a deadline or size cap the child may still be running, so it is ended and reaped in
    // every case.
    EndProcess(*pid, std::chrono::milliseconds(1000));
    return banner.find("-fcgi") != std::string::npos;
}

std::optional<pid_t> SpawnProcess(const ProcessLaunch& launch) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, launch.stdinFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (launch.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, launch.stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Ordered after the dup2 onto 1, so standard error copies the child's new descriptor 1 rather
    // than the gateway's.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Whatever the gateway holds open (sockets, queue files, databases) stays out of PHP's
    // reach, whether or not its descriptor was marked close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!launch.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling and nothing blocked, whatever the gateway's
    // threads set for themselves.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their handling changed, so they are left out of the reset
    // set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers lead into launch's strings, which stay alive for the whole call. The const_cast
    // only meets posix_spawn's signature, which does not write through them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& argument : launch.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Only launch.environment reaches the child; none of the gateway's variables pass unless the
    // caller listed them.
    std::vector<char*> envp;
    for (const std::string& entry : launch.environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn reports failure as a returned error number, not through errno; pid is used only
    // after a zero return.
    const int failed =
        posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        return std::nullopt;
    }
    return pid;
}

void EndProcess(pid_t pid, std::chrono::milliseconds grace) {
    // The guard matters: kill with 0 or -1 would signal the whole process group or every process
    // the gateway may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    if (!ReapWithin(pid, grace)) {
        kill(pid, SIGKILL);
        ReapWithin(pid, std::chrono::seconds(5));
    }
}

}  // namespace msgrelay::php
