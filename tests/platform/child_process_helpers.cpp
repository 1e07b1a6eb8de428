/*
 * Forks test children that end through _exit, waits for them with a deadline or kills and reaps
 * them, and carries one-byte progress markers between processes over a close-on-exec pipe.
 */
#include "child_process_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/test_support.h"

namespace msgrelay::testing {

pid_t ForkChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    // waitpid is polled with WNOHANG so a hung child cannot hold the test past the timeout.
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        KillChild(pid);
        return std::nullopt;
    }
    return status;
}

void KillChild(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    // Retrying on EINTR makes sure the child is reaped rather than left as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

SignalPipe::SignalPipe() {
    int fds[2];
    // If pipe2 fails, both ends stay unset.
    if (pipe2(fds, O_CLOEXEC) == 0) {
        read_.Reset(fds[0]);
        write_.Reset(fds[1]);
    }
}

void SignalPipe::Send(char value) {
    while (write(write_.Get(), &value, 1) < 0 && errno == EINTR) {
    }
}

std::optional<char> SignalPipe::Receive(std::chrono::milliseconds timeout) {
    pollfd entry{read_.Get(), POLLIN, 0};
    // A timeout or a poll error gives nullopt. A closed writer makes read return 0, which also
    // gives nullopt.
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    char value = 0;
    return read(read_.Get(), &value, 1) == 1 ? std::optional<char>(value) : std::nullopt;
}

void WaitToBeKilled() {
    for (;;) {
        pause();
    }
}

}  // namespace msgrelay::testing
