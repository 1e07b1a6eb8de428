// Forked children for tests that need a second process: a claim or lock held elsewhere, a
// holder killed with SIGKILL, a fault that ends the process. A child never returns into the
// test runner: it ends with _exit(body()).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/unique_fd.h"

namespace msgrelay::testing {

// Forks; the child runs `body` and ends with _exit(body()). Returns the child's pid, or -1.
pid_t ForkChild(const std::function<int()>& body);

// Waits up to `timeout` for `pid` to end and returns its wait status. A child still running
// then is killed (and reaped) and nullopt is returned.
std::optional<int> WaitChild(pid_t pid,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Kills `pid` with SIGKILL and reaps it.
void KillChild(pid_t pid);

// A one-way pipe for "I got this far" messages of one byte between two processes.
class SignalPipe {
public:
    SignalPipe();
    // Sends `value`; used by the child.
    void Send(char value);
    // Receives one byte, or nullopt when nothing came within `timeout` or the writer is gone.
    std::optional<char> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    platform::UniqueFd read_;
    platform::UniqueFd write_;
};

// Waits in the child until it is killed.
[[noreturn]] void WaitToBeKilled();

}  // namespace msgrelay::testing
