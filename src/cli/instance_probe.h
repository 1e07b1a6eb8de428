// The running gateway of an instance, seen from another process through the instance's shared
// section (platform/instance_section.h): a gateway holds the section's guard for its whole
// life and records its process id there.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace msgrelay::cli {

class GatewayInstance {
public:
    // Opens the section of `name` (without creating it) for reading, or for writing when
    // `forStop` is set.
    GatewayInstance(const std::string& name, bool forStop);

    // The process id of the gateway holding the guard, or nullopt when none runs.
    std::optional<pid_t> RunningPid() const;

    // Writes the stop byte. False when no gateway runs or the section cannot be written.
    bool RequestStop() const;

    // Waits until the gateway has released the guard and its process has ended (or become a
    // zombie of its parent), up to `timeoutMs`. True when it has.
    bool WaitUntilStopped(pid_t pid, unsigned timeoutMs) const;

private:
    platform::UniqueFd fd_;
};

}  // namespace msgrelay::cli
