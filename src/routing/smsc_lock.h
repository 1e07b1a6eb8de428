// The SMSC lock of a long message: every segment leaves through the route that sent the first,
// because a handset can only join segments that reach it from one SMSC.
//
// One lock file per message (SegmentName::LockFileName, beside the segments) carries the claim
// in its content, up to the first zero byte:
//   empty               no route has claimed the message;
//   "Pending:" + route  that route is sending and no segment has gone yet;
//   route               that route has sent a segment and owns the message.
// The file's flock makes each look-and-write exclusive: a route takes it (without waiting)
// before it reads the claim and keeps it while it sends the segment, so two routes never both
// see an empty claim, and a route that finds the flock taken declines the segment for this pass.
// A route that dies between claim and send leaves "Pending:" behind with its flock released by
// the kernel; any route may take such a claim over. Once owned, the message waits for its
// owner, even when that route fails: its segments follow the retry rules through it.
//
// [SMSGW] DisableLongMessageSMSCCheck (read on every use) switches the lock off.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "routing/lock_sweep.h"
#include "routing/queued_name.h"

namespace msgrelay {

class SmscLock;

// The claim a lock file holds: its content up to the first zero byte, at most 499 bytes. Empty
// when the file is missing.
std::string ReadSmscClaim(const std::string& lockPath);

// May `routeId` send the segment `name` (relative to `directory`, the queue root)? True for
// every name that is not a segment and whenever DisableLongMessageSMSCCheck is on (no lock is
// held then). For a segment: true when the message is unclaimed, claimed "Pending:" by any
// route, or owned by this route; the claim then reads "Pending:" + routeId (unless this route
// owns it already) and `*lock` holds the flock until ReleaseSmscLock. False when another route
// owns the message, another route holds the lock right now, or the lock file cannot be opened:
// the segment waits for a later pass.
bool AcquireSmscLock(const QueuedName& name, const std::string& directory, std::string_view routeId,
                     SmscLock* lock);
bool AcquireSmscLock(std::string_view fileName, const std::string& directory,
                     std::string_view routeId, SmscLock* lock);

// After the attempt to send the segment: when it was sent (`failed` false) the claim becomes
// routeId (the route owns the message now); then the flock is released. When no other segment
// of the message remains queued, the lock file goes on `sweepList` for deletion.
void ReleaseSmscLock(const QueuedName& name, const std::string& directory, std::string_view routeId,
                     bool failed, SmscLock* lock,
                     LockSweepList& sweepList = ProcessLockSweepList());
void ReleaseSmscLock(std::string_view fileName, const std::string& directory,
                     std::string_view routeId, bool failed, SmscLock* lock,
                     LockSweepList& sweepList = ProcessLockSweepList());

// For the next segment of a message whose previous segment this route is still sending (its
// windowed submission is outstanding and holds `held`): when `held` is the lock file at
// `lockPath`, `*lock` shares it and true is returned. The flock is taken once per open file, so
// a second AcquireSmscLock by the holder itself would find it busy; a shared lock is released
// with ReleaseSmscLock like any other, and the flock goes with the last share.
bool ShareSmscLock(const SmscLock& held, const std::string& lockPath, SmscLock* lock);

// The lock a route holds while it sends one segment. Move-only except through Share; dropping
// it without ReleaseSmscLock leaves the claim as it stood (a "Pending:" claim can then be taken
// over).
class SmscLock {
public:
    SmscLock() = default;
    SmscLock(SmscLock&&) noexcept = default;
    SmscLock& operator=(SmscLock&&) noexcept = default;

    bool Held() const noexcept { return file_ && file_->Held(); }
    const std::string& Path() const noexcept;
    // Another hold on the same flock (empty when this one holds nothing).
    SmscLock Share() const;

private:
    friend bool AcquireSmscLock(const QueuedName&, const std::string&, std::string_view, SmscLock*);
    friend void ReleaseSmscLock(const QueuedName&, const std::string&, std::string_view, bool,
                                SmscLock*, LockSweepList&);
    std::shared_ptr<platform::LockFile> file_;
};

}  // namespace msgrelay
