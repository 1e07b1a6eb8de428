#include "store/unique_ids.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay {
namespace {

constexpr size_t kSeedSize = 4;
constexpr uint32_t kSpoolMultiplier = 1345;
constexpr uint32_t kSpoolIncrement = 9876543;
constexpr int64_t kFastReservationSeconds = 1;  // a block used up this fast doubles the next
constexpr int64_t kQuietSeconds = 60;           // after this long the base block is enough

int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

void SplitPath(const std::string& path, std::string* dir, std::string* name) {
    const size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Overwrites the 4 bytes of an existing seed file and flushes them. Four bytes at offset 0
// never straddle a sector, so a crash leaves the old value or the new one.
int OverwriteSeed(const std::string& path, const unsigned char* bytes) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno;
    }
    ssize_t written;
    do {
        written = ::pwrite(fd.Get(), bytes, kSeedSize, 0);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(kSeedSize)) {
        return written < 0 ? errno : EIO;
    }
    return ::fdatasync(fd.Get()) == 0 ? 0 : errno;
}

uint32_t SeedValue(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// What UID.DAT holds now, when it holds a value.
std::optional<uint32_t> ReadSeed(const std::string& path) {
    const auto content = platform::ReadWholeFile(path);
    if (!content || content->size() < kSeedSize) {
        return std::nullopt;
    }
    return SeedValue(reinterpret_cast<const unsigned char*>(content->data()));
}

// True when `value` lies ahead of `counter` on the 32-bit circle.
bool Ahead(uint32_t value, uint32_t counter) {
    const uint32_t distance = value - counter;
    return distance != 0 && distance < (1u << 31);
}

// An exclusive lock of UID.DAT for one read-and-write of it. Every process on the data
// directory (the gateway, `msgrelay send`) takes it, so no two reserve the same block. No lock
// is held when the file does not exist yet.
class SeedFileLock {
public:
    explicit SeedFileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_.Valid()) {
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }

private:
    platform::UniqueFd fd_;  // closing it releases the lock
};

}  // namespace

UniqueIdGenerator::UniqueIdGenerator(std::string seedPath, Clock now, uint32_t block,
                                     uint32_t maxBlock)
    : path_(std::move(seedPath)),
      now_(now ? std::move(now) : Clock(SystemNow)),
      baseBlock_(block == 0 ? 1 : block),
      maxBlock_(maxBlock < baseBlock_ ? baseBlock_ : maxBlock),
      block_(baseBlock_) {}

void UniqueIdGenerator::StartLocked() {
    started_ = true;
    if (const auto onFile = ReadSeed(path_)) {
        stored_ = *onFile;
        storedKnown_ = true;
        counter_ = stored_;  // every id handed out so far is at most the stored value
    } else {
        counter_ = static_cast<uint32_t>(now_());
    }
    reserved_ = 0;
}

bool UniqueIdGenerator::WriteSeedLocked(uint32_t value) {
    const unsigned char bytes[kSeedSize] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    int error = OverwriteSeed(path_, bytes);
    if (error == ENOENT) {
        // The first seed of this data directory: it appears complete or not at all.
        std::string dir;
        std::string name;
        SplitPath(path_, &dir, &name);
        if (!dir.empty()) {
            platform::CreateDirectories(dir);
        }
        error = platform::CreateFileAtomically(
            dir, name, std::string_view(reinterpret_cast<const char*>(bytes), kSeedSize),
            platform::kFileMode, true);
        if (error == EEXIST) {
            error = OverwriteSeed(path_, bytes);
        }
    }
    // Whatever happened, the file may now hold the new value: never trust the old one again.
    storedKnown_ = error == 0;
    stored_ = value;
    if (error != 0) {
        DebugLogF("UniqueId", "Error %d writing %s", error, path_.c_str());
    }
    return error == 0;
}

void UniqueIdGenerator::ReserveLocked() {
    const int64_t now = now_();
    if (lastReservation_) {
        const int64_t since = now - *lastReservation_;
        if (since >= 0 && since <= kFastReservationSeconds) {
            block_ = block_ > maxBlock_ / 2 ? maxBlock_ : block_ * 2;
        } else if (since < 0 || since > kQuietSeconds) {
            block_ = baseBlock_;
        }
    }
    lastReservation_ = now;
    const SeedFileLock fileLock(path_);
    // Another process reserved past this counter since: continue above its block.
    if (const auto onFile = ReadSeed(path_); onFile && Ahead(*onFile, counter_)) {
        counter_ = *onFile;
    }
    if (WriteSeedLocked(counter_ + block_)) {
        reserved_ = block_;
    }
}

uint32_t UniqueIdGenerator::Next() {
    std::lock_guard lock(mutex_);
    if (!started_) {
        StartLocked();
    }
    if (reserved_ == 0) {
        ReserveLocked();
    }
    if (reserved_ != 0) {
        --reserved_;
    }
    return ++counter_;
}

uint32_t UniqueIdGenerator::NextSpoolValue() {
    std::lock_guard lock(mutex_);
    if (!spoolStarted_) {
        spoolStarted_ = true;
        spool_ = static_cast<uint32_t>(now_());
    }
    spool_ = spool_ * kSpoolMultiplier + kSpoolIncrement;
    return spool_;
}

bool UniqueIdGenerator::Save() {
    std::lock_guard lock(mutex_);
    if (!started_ || (storedKnown_ && stored_ == counter_)) {
        return true;
    }
    // Lowering the stored value to the counter is safe when the file still holds this
    // process's reservation: no id above the counter was handed out. When another process has
    // written it since, its ids may lie above this counter, and the file is left as it is. The
    // reservation is gone either way, so the next id reserves a block again.
    reserved_ = 0;
    const SeedFileLock fileLock(path_);
    const auto onFile = ReadSeed(path_);
    if (storedKnown_ && onFile && *onFile != stored_) {
        storedKnown_ = false;
        return !Ahead(counter_, *onFile);
    }
    return WriteSeedLocked(counter_);
}

UniqueIdGenerator& ProcessUniqueIds() {
    static UniqueIdGenerator ids(PrivateDataDirectory() + "UID.DAT");
    return ids;
}

}  // namespace msgrelay
