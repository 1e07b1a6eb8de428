/*
 * Detects a running gateway through its named shared-memory object. While another descriptor holds
 * an exclusive lock on it, RunningPid reads the pid stored at a fixed offset. RequestStop sets
 * byte 0 to 1, which needs the read-write descriptor that forStop opens. WaitUntilStopped polls
 * every 50 ms until the lock is free and the given process is gone.
 */
#include "cli/instance_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/files.h"
#include "platform/instance_section.h"

namespace msgrelay::cli {
namespace {

// A process that has ended but was not reaped yet counts as gone: its parent (a supervisor, a
// test) collects it in its own time.
bool ProcessGone(pid_t pid) {
    // An error other than ESRCH, such as EPERM for another user's process, means the process still
    // exists.
    if (kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    const auto stat = platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    const size_t close = stat->rfind(')');
    // The state letter follows ") " in /proc/PID/stat; searching from the right skips any ")"
    // inside the command name.
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

}  // namespace

GatewayInstance::GatewayInstance(const std::string& name, bool forStop)
    : fd_(shm_open(("/" + name).c_str(), (forStop ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0)) {}

std::optional<pid_t> GatewayInstance::RunningPid() const {
    if (!fd_.Valid()) {
        return std::nullopt;
    }
    // Getting the shared lock means nobody holds it exclusively, so no gateway runs; the lock is
    // released at once.
    if (flock(fd_.Get(), LOCK_SH | LOCK_NB) == 0) {
        flock(fd_.Get(), LOCK_UN);
        return std::nullopt;
    }
    if (errno != EWOULDBLOCK) {
        return std::nullopt;
    }
    uint32_t pid = 0;
    if (pread(fd_.Get(), &pid, sizeof pid, platform::kInstanceOwnerPidOffset) !=
        static_cast<ssize_t>(sizeof pid)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

bool GatewayInstance::RequestStop() const {
    const unsigned char stop = 1;
    return RunningPid().has_value() && pwrite(fd_.Get(), &stop, 1, 0) == 1;
}

bool GatewayInstance::WaitUntilStopped(pid_t pid, unsigned timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (RunningPid().has_value() || (pid > 0 && !ProcessGone(pid))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace msgrelay::cli
