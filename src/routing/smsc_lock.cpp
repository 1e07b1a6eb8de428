/*
 * Claims are kept in a lock file under its flock. AcquireSmscLock takes the flock without waiting,
 * reads the claim with ReadClaim and, when the message is free or pending, writes a "Pending:"
 * claim with WriteClaim before handing the open file to the caller's SmscLock. After a successful
 * send, ReleaseSmscLock turns an empty or pending claim into the bare route id, drops this hold,
 * and queues the lock file for sweeping once no other segment is queued. Shares point at one
 * LockFile through a shared_ptr, so the flock lasts until the last share is reset.
 */
#include "routing/smsc_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/segment_names.h"
#include "routing/setting_keys.h"

namespace msgrelay {
namespace {

constexpr std::string_view kPending = "Pending:";
// The claim is read into a buffer of this many bytes, so a longer claim is cut at 499 bytes and
// AcquireSmscLock compares only that prefix.
constexpr size_t kClaimReadSize = 499;

// Reads from offset 0 with pread until the buffer is full or the file ends, retrying on EINTR and
// keeping what arrived when a read fails; "routeA\0stale" reads as "routeA".
std::string ReadClaim(int fd) {
    char buffer[kClaimReadSize];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::pread(fd, buffer + got, sizeof buffer - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    const std::string_view text(buffer, got);
    // Without a zero byte, find returns npos and substr keeps all `got` bytes.
    return std::string(text.substr(0, text.find('\0')));
}

// Writes `claim` and a zero byte over the start of the file and cuts off what followed.
bool WriteClaim(int fd, std::string_view claim) {
    // The zero byte ends the claim for ReadClaim, so anything after it is ignored.
    std::string bytes(claim);
    bytes += '\0';
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Truncating to the written length drops any longer earlier claim; a failed truncate makes the
    // whole write count as failed.
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

bool LockCheckDisabled() {
    return IsTrueSetting(GatewaySetting(RoutingKey("DisableLongMessageSMSCCheck")));
}

}  // namespace

std::string ReadSmscClaim(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string claim = ReadClaim(fd);
    ::close(fd);
    return claim;
}

const std::string& SmscLock::Path() const noexcept {
    static const std::string kNone;
    // A lock without a file (default, or shared from an empty one) returns a static empty string,
    // so the reference never dangles.
    return file_ ? file_->Path() : kNone;
}

SmscLock SmscLock::Share() const {
    SmscLock shared;
    if (Held()) {
        shared.file_ = file_;
    }
    return shared;
}

bool ShareSmscLock(const SmscLock& held, const std::string& lockPath, SmscLock* lock) {
    // Paths are compared as strings, so `lockPath` must be spelled exactly as the held file's
    // path.
    if (!held.Held() || held.Path() != lockPath) {
        return false;
    }
    *lock = held.Share();
    return true;
}

bool AcquireSmscLock(const QueuedName& name, const std::string& directory, std::string_view routeId,
                     SmscLock* lock) {
    // Clearing first means every false return leaves `*lock` holding nothing, and a share passed
    // in is dropped.
    lock->file_.reset();
    if (!name.segment || LockCheckDisabled()) {
        return true;
    }
    const std::string lockPath = name.DirectoryIn(directory) + name.segment->LockFileName();
    platform::LockFile file = platform::LockFile::TryAcquire(lockPath);
    if (!file.Held()) {
        // Another route is claiming or sending a segment of this message right now.
        DebugLogF("AcquireSmscLock", "%s is busy; %s waits", lockPath.c_str(), name.bare.c_str());
        return false;
    }
    const std::string claim = ReadClaim(file.Fd());
    const std::string pending = std::string(kPending) + std::string(routeId);
    // This route's own claim, pending or owned, is left unchanged, so an owner never falls back to
    // "Pending:".
    if (claim == routeId || claim == pending) {
        lock->file_ = std::make_shared<platform::LockFile>(std::move(file));
        return true;
    }
    // rfind(kPending, 0) tests for the prefix: for route A, claim "B" refuses, while "Pending:B"
    // falls through and is overwritten with "Pending:A".
    if (!claim.empty() && claim.rfind(kPending, 0) != 0) {
        DebugLogF("AcquireSmscLock", "%s belongs to route %s", name.bare.c_str(), claim.c_str());
        return false;
    }
    // Unclaimed, or a claim that never sent anything (its route died or gave up): take it.
    if (!WriteClaim(file.Fd(), pending)) {
        // errno is whatever the failed pwrite or ftruncate left.
        DebugLogF("AcquireSmscLock", "Error %d writing %s", errno, lockPath.c_str());
        return false;
    }
    lock->file_ = std::make_shared<platform::LockFile>(std::move(file));
    return true;
}

bool AcquireSmscLock(std::string_view fileName, const std::string& directory,
                     std::string_view routeId, SmscLock* lock) {
    return AcquireSmscLock(QueuedName::Parse(fileName), directory, routeId, lock);
}

void ReleaseSmscLock(const QueuedName& name, const std::string& directory, std::string_view routeId,
                     bool failed, SmscLock* lock, LockSweepList& sweepList) {
    if (!lock->Held()) {
        return;
    }
    // A failed attempt leaves the claim as it stood, so a "Pending:" claim stays open to takeover.
    if (!failed) {
        const std::string claim = ReadClaim(lock->file_->Fd());
        // Only an empty or pending claim is rewritten; an owner's id already there is kept, and a
        // write error is only logged before the flock is released.
        if (claim.empty() || claim.rfind(kPending, 0) == 0) {
            if (!WriteClaim(lock->file_->Fd(), routeId)) {
                DebugLogF("ReleaseSmscLock", "Error %d writing %s", errno,
                          lock->file_->Path().c_str());
            }
        }
    }
    // A share of the flock still held for another segment keeps it.
    lock->file_.reset();
    if (!name.segment) {
        return;
    }
    // The segment just attempted does not count: the route deletes it after a send, and if it
    // stays for a retry the sweep finds it and looks again later.
    const std::string segmentDirectory = name.DirectoryIn(directory);
    // While other segments stay queued, the lock file and its claim remain in place for them.
    if (!OtherSegmentsQueued(segmentDirectory, *name.segment, name.segment->sequence)) {
        sweepList.Add(segmentDirectory, *name.segment);
    }
}

void ReleaseSmscLock(std::string_view fileName, const std::string& directory,
                     std::string_view routeId, bool failed, SmscLock* lock,
                     LockSweepList& sweepList) {
    ReleaseSmscLock(QueuedName::Parse(fileName), directory, routeId, failed, lock, sweepList);
}

}  // namespace msgrelay
