// Runs the built msgrelay program as a child process on a private data directory and a private
// shared-section name, so end-to-end tests can run side by side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace msgrelay::testing {

// The msgrelay binary of this build.
std::string GatewayBinary();

class GatewayProcess {
public:
    // `home` is the data directory; `binary` defaults to GatewayBinary().
    explicit GatewayProcess(std::string home, std::string binary = GatewayBinary());
    ~GatewayProcess();  // kills a gateway still running
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // Another process of the same instance (same section name and data directory).
    std::string InstanceName() const { return instance_; }
    void SetInstanceName(std::string name) { instance_ = std::move(name); }
    void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
    // The soft descriptor limit the program starts with (as `ulimit -n` would set it).
    void SetDescriptorLimit(unsigned long soft) { descriptorLimit_ = soft; }

    void Start();
    pid_t Pid() const { return pid_; }
    void Signal(int signo) const;

    // Waits until the program's standard error holds `text`.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    std::string Output() const;

    // Waits for the program to end; the raw wait status, or nullopt on time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Writes the stop byte of the instance's shared section.
    bool SetStopByte(unsigned char value) const;

private:
    std::string home_;
    std::string binary_;
    std::string instance_;
    std::string outputPath_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
    unsigned long descriptorLimit_ = 0;  // 0: inherited
};

}  // namespace msgrelay::testing
