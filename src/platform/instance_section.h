// The gateway's named shared-memory section: the stop byte and the single-instance guard.
//
// The section is a 512-byte POSIX shared-memory object (mode 0600). Byte 0 is the stop byte:
// any value but 0 asks the running gateway to stop. The single-instance guard is an exclusive
// flock on the object itself: machine-wide like the name, and released by the kernel when the
// holder dies, so a crashed gateway never blocks the next start. Bytes 8 to 11 hold the holder's
// process id (host byte order), so `msgrelay status` and `msgrelay stop` can name the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace msgrelay::platform {

inline constexpr size_t kInstanceSectionSize = 512;
inline constexpr size_t kInstanceOwnerPidOffset = 8;
inline constexpr const char* kDefaultInstanceName = "QOR_SMSGW_ShMem";

// The section name: the environment variable MSGRELAY_INSTANCE when set and valid (no "/", at
// most 200 characters), else kDefaultInstanceName. Tests give each instance its own name.
std::string InstanceSectionName();

class InstanceSection {
public:
    enum class OpenResult { kOk, kAlreadyActive, kCreateFailed, kMapFailed };

    InstanceSection() = default;
    InstanceSection(const InstanceSection&) = delete;
    InstanceSection& operator=(const InstanceSection&) = delete;
    ~InstanceSection();

    // Creates or opens the section `name`, takes the guard and zeroes the 512 bytes. On failure
    // `errorCode` receives the errno value. kAlreadyActive leaves the section untouched.
    OpenResult Open(const std::string& name, int* errorCode);

    uint8_t StopByte() const;
    void SetStopByte(uint8_t value);

    // Unmaps, removes the name while still holding the guard, and releases it.
    void Close();

private:
    UniqueFd fd_;
    uint8_t* memory_ = nullptr;
    std::string name_;
};

}  // namespace msgrelay::platform
