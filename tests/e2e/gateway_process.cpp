#include "e2e/gateway_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace msgrelay::testing {
namespace {

std::atomic<unsigned> gCounter{0};

}  // namespace

std::string GatewayBinary() { return MSGRELAY_BINARY; }

GatewayProcess::GatewayProcess(std::string home, std::string binary)
    : home_(std::move(home)),
      binary_(std::move(binary)),
      instance_("msgrelay-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++gCounter)),
      outputPath_(home_ + ".stderr-" + std::to_string(gCounter.load())) {}

GatewayProcess::~GatewayProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outputPath_.c_str());
    shm_unlink(("/" + instance_).c_str());
}

void GatewayProcess::Start() {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        setenv("MSGRELAY_HOME", home_.c_str(), 1);
        setenv("MSGRELAY_INSTANCE", instance_.c_str(), 1);
        for (const auto& [name, value] : env_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (descriptorLimit_ != 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = descriptorLimit_;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl(binary_.c_str(), binary_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
}

void GatewayProcess::Signal(int signo) const {
    // Once reaped (or never started) there is no process to signal: kill(-1, ...) would reach
    // every process of the account.
    if (pid_ > 0) {
        kill(pid_, signo);
    }
}

std::string GatewayProcess::Output() const { return ReadFile(outputPath_).value_or(""); }

bool GatewayProcess::WaitForOutput(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return Output().find(text) != std::string::npos; }, timeout);
}

std::optional<int> GatewayProcess::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool GatewayProcess::SetStopByte(unsigned char value) const {
    const int fd = shm_open(("/" + instance_).c_str(), O_RDWR, 0);
    if (fd < 0) {
        return false;
    }
    const bool written = pwrite(fd, &value, 1, 0) == 1;
    close(fd);
    return written;
}

}  // namespace msgrelay::testing
