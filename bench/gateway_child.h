// The real msgrelay as a child process of a benchmark: started on a data directory and an
// instance name of its own, its output in a file, stopped with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace msgrelay::bench {

// Starts MSGRELAY_BINARY with MSGRELAY_HOME `home` and MSGRELAY_INSTANCE `instance` (and no
// other MSGRELAY_ variable of the benchmark's environment), standard output and error going to
// `log`. The child's pid, or -1. MSGRELAY_BENCH_BINARY names another msgrelay to run.
inline pid_t StartGateway(const std::string& home, const std::string& instance,
                          const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "MSGRELAY_", 9) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("MSGRELAY_HOME=" + home);
    env.push_back("MSGRELAY_INSTANCE=" + instance);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // MSGRELAY_BENCH_BINARY runs another build (an older one, to compare) in place of this one.
    const char* chosen = std::getenv("MSGRELAY_BENCH_BINARY");
    std::string binary = chosen != nullptr && *chosen != '\0' ? chosen : MSGRELAY_BINARY;
    char* argv[] = {binary.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", binary.c_str(), std::strerror(rc));
        return -1;
    }
    return pid;
}

// Asks the gateway to stop and waits up to 30 s for it, then kills it.
inline void StopGateway(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 3000; ++i) {  // up to 30 s for an orderly end
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "gateway did not stop; killed\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace msgrelay::bench
