#include "inbound/inbound_threads.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "inbound/inbound_archive.h"
#include "inbound/message_routing.h"
#include "inbound/receipt_resolution.h"
#include "inbound/recombination.h"
#include "inbound/setting_keys.h"
#include "store/queue_create.h"
#include "store/queue_iterator.h"
#include "store/retry_error_detail.h"
#include "store/retry_schedule.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

constexpr unsigned kIdleWaitMs = 2000;
constexpr unsigned kReceiveOffWaitMs = 1000;
// Receivers write files one at a time, and a pass lists the directory (and for kind 1 looks for
// segments) whatever it finds. Passes that follow each other start at least this far apart, so
// under a stream of messages each pass takes what arrived meanwhile instead of one file.
constexpr std::chrono::milliseconds kPassSpacing{10};

const char* SourceOf(InboundThreadKind kind) {
    return kind == InboundThreadKind::kUnresolvedReceipts ? "ThreadProcessInboundReceipts"
                                                          : "ThreadProcessInboundSMS";
}

std::string_view PatternOf(InboundThreadKind kind) {
    switch (kind) {
        case InboundThreadKind::kReceipts:
            return "*.REC";
        case InboundThreadKind::kUnresolvedReceipts:
            return "*.RCT";
        default:
            return "*.IN";
    }
}

// The queue-size counter the file was counted in when it was written.
unsigned QueueCounterOf(InboundThreadKind kind) {
    return kind == InboundThreadKind::kUnresolvedReceipts ? kSmsRcptQSizeCounter
                                                          : kSmsInQSizeCounter;
}

// The end of a file that is done with: deleted (unless it was moved into the archive), and no
// longer counted as waiting.
void Finish(platform::FileClaim& claim, InboundThreadKind kind, const char* source,
            const char* how, bool archived = false) {
    DebugLogF(source, "Processing complete%s %s...", how, claim.Path().c_str());
    if (archived) {
        claim.Release();
    } else if (const int rc = claim.Remove(); rc != 0) {
        DebugLogF(source, "Error %d deleting %s", rc, claim.Path().c_str());
    }
    UncountEvent(QueueCounterOf(kind));
}

// True when the file went into the archive (and so is gone from the inbound directory).
bool Archive(platform::FileClaim& claim, const char* extension, const char* source) {
    if (!ArchiveInboundFile(claim, extension)) {
        DebugLogF(source, "%s not archived", claim.Path().c_str());
        return false;
    }
    return true;
}

// Records a failed attempt; false when the "2Way" limit is reached and the file must go.
bool RecordFailure(platform::FileClaim& claim, const SmsMessage& message, const std::string& error,
                   bool withoutLimit, const char* source) {
    const int64_t limit = RetryMaxAttempts(kTwoWayRetryClass);
    const uint32_t count = message.retryCount;
    if (!withoutLimit && static_cast<int64_t>(count) >= limit) {
        return false;
    }
    const uint32_t next =
        withoutLimit ? static_cast<uint32_t>(std::min<int64_t>(count + 1, std::max<int64_t>(limit, 1)))
                     : count + 1;
    DebugLogF(source, "Processing incomplete %s...", claim.Path().c_str());
    if (!RecordFailedAttempt(claim.Fd(), next, error.empty() ? "Failed" : error,
                             kTwoWayRetryClass)) {
        DebugLogF(source, "Could not record the failure in %s", claim.Path().c_str());
    }
    return true;
}

void Complete(platform::FileClaim& claim, const SmsMessage& message, const MessageOutcome& outcome,
              InboundThreadKind kind, const char* source) {
    switch (outcome.result) {
        case MessageResult::kHandled:
        case MessageResult::kSetAside:
            Finish(claim, kind, source, "");
            return;
        case MessageResult::kUnhandled:
            Finish(claim, kind, source, "", Archive(claim, ".SMS", source));
            return;
        case MessageResult::kRetry:
        case MessageResult::kRetryNoLimit:
            if (RecordFailure(claim, message, outcome.error,
                              outcome.result == MessageResult::kRetryNoLimit, source)) {
                claim.Release();
                return;
            }
            break;
        case MessageResult::kGiveUp:
            break;
    }
    DebugLogF(source, "Giving up %s: %s", claim.Path().c_str(), outcome.error.c_str());
    Finish(claim, kind, source, " (given up)", Archive(claim, ".BAD", source));
}

// Deals with one file. True when it was taken (not busy, not waiting for its retry).
bool ProcessFile(const std::string& path, InboundThreadKind kind, TwoWayWorker& worker,
                 int64_t now) {
    const char* source = SourceOf(kind);
    platform::FileClaim claim = ClaimQueueFile(path);
    if (!claim.Valid()) {
        return false;  // another thread has it, or it is gone
    }
    SmsMessage message;
    LoadSMSMessage(claim.Fd(), &message);
    if (message.recipient.empty() && message.sender.empty()) {
        DebugLogF(source, "Processing complete (empty) %s...", path.c_str());
        claim.Remove();
        UncountEvent(QueueCounterOf(kind));
        return true;
    }
    if (message.retryCount > 0 &&
        !IsRetryDue(message.retryCount, message.lastRetryTime, kTwoWayRetryClass,
                    static_cast<std::time_t>(now))) {
        return false;
    }
    DebugLogF(source, "Processing %s...", path.c_str());
    const SmsIniBatch batch;  // one view of the settings for the whole file
    struct stat info {};
    fstat(claim.Fd(), &info);
    InboundFileRef file;
    file.path = path;
    file.name = std::string(claim.Name());
    file.modified = info.st_mtim.tv_sec;
    file.fd = claim.Fd();
    const TwoWaySettings settings = TwoWaySettings::Read();
    const MessageOutcome outcome = kind == InboundThreadKind::kUnresolvedReceipts
                                       ? ResolveReceipt(message, file, settings, worker)
                                       : RouteInboundMessage(message, file, settings, worker);
    Complete(claim, message, outcome, kind, source);
    return true;
}

void RunThread(InboundThreadKind kind, platform::AutoResetEvent* wake) {
    TwoWayWorker worker;
    std::chrono::steady_clock::time_point lastPass{};
    while (!ShutdownRequested()) {
        const auto sinceLast = std::chrono::steady_clock::now() - lastPass;
        if (sinceLast < kPassSpacing) {
            const auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(kPassSpacing - sinceLast);
            if (WaitForShutdown(static_cast<unsigned>(rest.count()) + 1)) {
                break;
            }
        }
        lastPass = std::chrono::steady_clock::now();
        const size_t done = RunInboundPass(kind, worker, std::time(nullptr));
        if (done == 0 && !ShutdownRequested()) {
            if (wake != nullptr) {
                wake->Wait(kIdleWaitMs);
            } else {
                WaitForShutdown(kIdleWaitMs);
            }
        }
    }
    worker.connection.Close();
}

}  // namespace

size_t RunInboundPass(InboundThreadKind kind, TwoWayWorker& worker, int64_t now) {
    bool receiving = false;
    std::string root;
    {
        const SmsIniBatch batch;
        receiving = IsTrueSetting(GatewaySetting(InboundKey("ReceiveSMS")));
        root = InboundSmsDirectory();
    }
    if (!receiving) {
        WaitForShutdown(kReceiveOffWaitMs);  // files wait until it is set
        return 0;
    }
    size_t done = 0;
    QueueIterator walk;
    std::string relative;
    for (bool more = FirstQueueFile(&walk, root, false, PatternOf(kind), &relative);
         more && !ShutdownRequested(); more = NextQueueFile(&walk, &relative)) {
        if (ProcessFile(root + relative, kind, worker, now)) {
            ++done;
        }
    }
    CloseQueueIterator(&walk);
    if (kind == InboundThreadKind::kMessagesAndSegments && !ShutdownRequested()) {
        done += RecombineSARMessages(now);
    }
    return done;
}

void ThreadProcessInboundSMS(InboundThreadKind kind, platform::AutoResetEvent* wake) {
    RunThread(kind, wake);
}

void ThreadProcessInboundReceipts(platform::AutoResetEvent* wake) {
    RunThread(InboundThreadKind::kUnresolvedReceipts, wake);
}

}  // namespace msgrelay::inbound
