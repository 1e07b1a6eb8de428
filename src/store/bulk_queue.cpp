/*
 * Runs passes over the bulk queue's job directories. Jobs with no list, or held back by a pending
 * QDelay flag, are passed over; the rest are claimed through LOCK.LCK and handed to WorkOnJob,
 * which reads the templates and expands lists for up to kRoundsPerClaim rounds. A finished job's
 * directory is removed whole, while an unfinished job's claim file is removed so a later pass can
 * take it again. GatewayBulkQueueOptions ties a pass to the gateway's settings, shutdown, counters
 * and route wakeups, and ThreadProcessBulkQ repeats passes until shutdown.
 */
#include "store/bulk_queue.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/bulk_list.h"
#include "store/bulk_rules.h"
#include "store/delay_rules.h"
#include "store/staging_wake.h"
#include "store/stat_counters.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "ThreadProcessBulkQ";
// At most this many rounds of listing and expanding per claim; after them an unfinished job is
// given back.
constexpr unsigned kRoundsPerClaim = 20;

std::vector<std::string> Lists(const std::string& jobDirectory) {
    return platform::ListDirectory(jobDirectory, "R*.BLK");
}

// True when a "QDelay-" flag still holds the job back; due flags are removed.
bool HeldBackByFlag(const std::string& jobDirectory, const SendTime& now) {
    bool waiting = false;
    for (const std::string& name : platform::ListDirectory(jobDirectory, "QDelay-*.FLG")) {
        switch (DelayFlagState(name, now)) {
            case DelayFlag::kWaiting:
                waiting = true;
                break;
            case DelayFlag::kDue:
                // A due flag that cannot be deleted keeps the job waiting, so it is not started
                // while the flag remains; ENOENT means it is already gone.
                if (::unlink((jobDirectory + name).c_str()) != 0 && errno != ENOENT) {
                    DebugLogF(kSource, "Error %d deleting %s%s", errno, jobDirectory.c_str(),
                              name.c_str());
                    waiting = true;
                }
                break;
            case DelayFlag::kNotAFlag:
                break;
        }
    }
    return waiting;
}

// M1.REQ, M2.REQ, ... up to the first missing number. nullopt when one cannot be used.
std::optional<std::vector<std::string>> ReadTemplates(const std::string& jobDirectory) {
    std::vector<std::string> templates;
    // Numbering stops at the first missing template, so without M1.REQ the vector is empty. Any
    // unreadable or oversized template makes the whole job wait instead.
    for (unsigned n = 1; n <= kMaxBulkTemplates; ++n) {
        const auto name = platform::FindNameNoCase(jobDirectory, "M" + std::to_string(n) + ".REQ");
        if (!name) {
            break;
        }
        auto text = platform::ReadWholeFile(jobDirectory + *name);
        if (!text || text->size() > kMaxBulkTemplateBytes) {
            DebugLogF(kSource, "Template %s%s %s", jobDirectory.c_str(), name->c_str(),
                      text ? "is too large" : "cannot be read");
            return std::nullopt;
        }
        templates.push_back(std::move(*text));
    }
    return templates;
}

// BUILD.LCK is free when missing, or when nobody holds it (its submitter ended): then it is
// taken and removed.
bool BuildLockFree(const std::string& jobDirectory) {
    const auto name = platform::FindNameNoCase(jobDirectory, "BUILD.LCK");
    if (!name) {
        return true;
    }
    if (platform::IsLockHeld(jobDirectory + *name)) {
        return false;
    }
    // The lock can be taken between the check above and this attempt, so failing to acquire it
    // still means the build is busy.
    platform::LockFile lock = platform::LockFile::TryAcquire(jobDirectory + *name);
    if (!lock.Held()) {
        return false;
    }
    lock.Remove();
    return true;
}

// Works on one claimed job; true when the job is finished.
bool WorkOnJob(const std::string& jobDirectory, const BulkQueueOptions& options,
               BulkPassResult* result) {
    const auto templates = ReadTemplates(jobDirectory);
    if (!templates) {
        return false;
    }
    if (!templates->empty()) {
        for (unsigned round = 0; round < kRoundsPerClaim && !options.stopping(); ++round) {
            // Lists are read again each round, so lists that appeared meanwhile are picked up.
            const std::vector<std::string> lists = Lists(jobDirectory);
            bool progressed = false;
            for (const std::string& list : lists) {
                if (options.stopping()) {
                    break;
                }
                progressed |= ExpandBulkList(jobDirectory, list, *templates, options, result) ==
                              BulkListOutcome::kDone;
            }
            // Rounds stop once no list was finished in a round, for example when every list
            // stopped on a write error.
            if (lists.empty() || !progressed) {
                break;
            }
        }
    }
    // While BUILD.LCK is held the job is never finished, even with no list left.
    if (options.stopping() || !BuildLockFree(jobDirectory)) {
        return false;
    }
    const std::vector<std::string> left = Lists(jobDirectory);
    if (templates->empty() && !left.empty()) {
        DebugLogF(kSource, "Bulk job %s has no message template: its %zu lists are dropped",
                  jobDirectory.c_str(), left.size());
    }
    // With no templates the remaining lists cannot be sent; returning true deletes them with the
    // job directory.
    return left.empty() || templates->empty();
}

}  // namespace

BulkPassResult ProcessBulkQueue(const BulkQueueOptions& options) {
    BulkPassResult result;
    // Read once per pass, so every job's delay flags are judged against the same minute.
    const SendTime now = options.now();
    for (const std::string& job :
         platform::ListDirectory(options.bulkDirectory, "*", platform::EntryKind::kDirectories)) {
        if (options.stopping()) {
            break;
        }
        const std::string jobDirectory = options.bulkDirectory + job + "/";
        // These checks come before locking, so jobs that cannot be worked on are never claimed.
        if (Lists(jobDirectory).empty() || HeldBackByFlag(jobDirectory, now)) {
            continue;
        }
        platform::LockFile claim = platform::LockFile::TryAcquire(jobDirectory + "LOCK.LCK");
        if (!claim.Held()) {
            continue;  // another bulk thread has it
        }
        if (WorkOnJob(jobDirectory, options, &result)) {
            std::error_code error;
            // The error_code form of remove_all reports failure instead of throwing.
            std::filesystem::remove_all(jobDirectory, error);
            if (error) {
                DebugLogF(kSource, "Error %d removing finished job %s", error.value(),
                          jobDirectory.c_str());
            } else {
                ++result.jobsFinished;
                DebugLogF(kSource, "Bulk job %s finished", jobDirectory.c_str());
            }
            claim.Release();
        } else {
            // The unfinished job is given up with its claim file removed, leaving it for a later
            // pass or another thread.
            claim.Remove();
        }
    }
    return result;
}

BulkQueueOptions GatewayBulkQueueOptions() {
    BulkQueueOptions options;
    options.bulkDirectory = BulkQueueDirectory();
    options.queueDirectory = QueueDirectory();
    options.maxQDirEntries = Settings()->maxQDirEntries;
    options.ids = &ProcessUniqueIds();
    options.now = [] { return LocalMinute(std::time(nullptr)); };
    options.stopping = [] { return ShutdownRequested(); };
    // Without a descriptor this is a plain shutdown wait of `ms`. With one, poll returns as soon
    // as removals arrive, and a further 10 ms lets them gather. The result is true only on
    // shutdown.
    options.pause = [](unsigned ms, int removalFd) {
        if (removalFd < 0) {
            return WaitForShutdown(ms);
        }
        pollfd watched{removalFd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(ms)) > 0) {
            // Routes delete a file at a time: a short pause takes their deletions in batches.
            return WaitForShutdown(10);
        }
        return ShutdownRequested();
    };
    // Each new queue file bumps the SMSQSIZE counter and wakes the route threads.
    options.written = [](const std::string&) {
        CountEvent(kSmsQSizeCounter);
        NotifyRouteThreads();
    };
    return options;
}

void ThreadProcessBulkQ() {
    WorkSignal& signal = BulkQueueSignal();
    while (!ShutdownRequested()) {
        // The signal's count is taken before the pass and handed to Wait, which is given 1000 ms
        // as its timeout.
        const uint64_t seen = signal.Seen();
        // Options are built anew each pass, so settings and directories are read again every time.
        ProcessBulkQueue(GatewayBulkQueueOptions());
        signal.Wait(seen, 1000);
    }
}

}  // namespace msgrelay
