/*
 * Implements the gateway's single-instance section on a POSIX shared-memory object named "/" plus
 * the instance name. Open creates or opens the object, takes an exclusive non-blocking flock on it
 * as the guard, and checks that the name still leads to the locked object. It then grows the
 * object to kInstanceSectionSize, maps it shared, zeroes it and writes the owner's pid. StopByte
 * and SetStopByte use byte 0 through atomic_ref with acquire and release ordering. Close unmaps,
 * then unlinks the name, then closes the descriptor that holds the lock.
 */
#include "platform/instance_section.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace msgrelay::platform {

namespace {

constexpr size_t kMaxInstanceNameLength = 200;
constexpr int kOpenAttempts = 5;

// Rejects null, empty, over-long names, any "/", "." and "..". The caller puts "/" in front, so a
// valid name yields an object name with exactly one slash.
bool ValidInstanceName(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    return length > 0 && length <= kMaxInstanceNameLength && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// True when `objectName` still names the object open on `fd`. A holder that was closing may
// have removed the name between our shm_open and our flock; its object then guards nothing.
bool NameStillOpensObject(int fd, const std::string& objectName) {
    // Opened without O_CREAT, so a name that was removed gives no descriptor and the check fails.
    // Otherwise both descriptors must share device and inode.
    UniqueFd current(::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat held {};
    struct stat named {};
    return current.Valid() && ::fstat(fd, &held) == 0 && ::fstat(current.Get(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string InstanceSectionName() {
    const char* name = std::getenv("MSGRELAY_INSTANCE");
    return ValidInstanceName(name) ? std::string(name) : std::string(kDefaultInstanceName);
}

InstanceSection::~InstanceSection() {
    Close();
}

// Close runs first, so reopening gives up any section this object already held.
InstanceSection::OpenResult InstanceSection::Open(const std::string& name, int* errorCode) {
    Close();
    int ignored = 0;
    int& error = errorCode != nullptr ? *errorCode : ignored;
    error = 0;
    const std::string objectName = "/" + name;
    UniqueFd fd;
    // Each retry closes the previous descriptor, which drops its lock. A fresh shm_open then
    // creates a new object if a closing holder removed the name. After kOpenAttempts rounds (5)
    // the result is kCreateFailed with EAGAIN.
    for (int attempt = 0;; ++attempt) {
        fd.Reset(::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.Valid()) {
            error = errno;
            return OpenResult::kCreateFailed;
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            return error == EWOULDBLOCK ? OpenResult::kAlreadyActive : OpenResult::kCreateFailed;
        }
        if (NameStillOpensObject(fd.Get(), objectName)) {
            break;
        }
        if (attempt + 1 == kOpenAttempts) {
            error = EAGAIN;
            return OpenResult::kCreateFailed;
        }
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = errno;
        return OpenResult::kCreateFailed;
    }
    // A newly created object has size 0 and is grown to 512 bytes. A larger existing object is
    // left at its size.
    if (st.st_size < static_cast<off_t>(kInstanceSectionSize) &&
        ::ftruncate(fd.Get(), static_cast<off_t>(kInstanceSectionSize)) != 0) {
        error = errno;
        return OpenResult::kCreateFailed;
    }
    void* memory =
        ::mmap(nullptr, kInstanceSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (memory == MAP_FAILED) {
        error = errno;
        return OpenResult::kMapFailed;
    }
    memory_ = static_cast<uint8_t*>(memory);
    // Clears a nonzero stop byte left in an object whose holder died without Close: the kernel
    // drops the flock, but the name survives.
    std::memset(memory_, 0, kInstanceSectionSize);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    std::memcpy(memory_ + kInstanceOwnerPidOffset, &pid, sizeof pid);
    // The guard lasts exactly as long as fd_ stays open.
    fd_ = std::move(fd);
    name_ = objectName;
    return OpenResult::kOk;
}

uint8_t InstanceSection::StopByte() const {
    if (memory_ == nullptr) {
        return 0;
    }
    return std::atomic_ref<uint8_t>(memory_[0]).load(std::memory_order_acquire);
}

void InstanceSection::SetStopByte(uint8_t value) {
    if (memory_ != nullptr) {
        std::atomic_ref<uint8_t>(memory_[0]).store(value, std::memory_order_release);
    }
}

void InstanceSection::Close() {
    if (memory_ != nullptr) {
        ::munmap(memory_, kInstanceSectionSize);
        memory_ = nullptr;
    }
    if (fd_.Valid()) {
        // Removed while the guard is still ours, so nobody can take over a name about to vanish.
        ::shm_unlink(name_.c_str());
        fd_.Reset();
    }
    name_.clear();
}

}  // namespace msgrelay::platform
