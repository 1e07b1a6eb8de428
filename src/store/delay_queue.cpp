#include "store/delay_queue.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/delay_rules.h"
#include "store/queue_names.h"
#include "store/staging_wake.h"
#include "store/stat_counters.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "ThreadProcessDelayQ";
constexpr unsigned kFreshNameAttempts = 100;

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Moves `from` into `targetDirectory` under its own name, or under a fresh one when that is
// taken. The path it arrived at, or empty.
std::string MoveIntoQueue(const std::string& from, const std::string& name,
                          const std::string& targetDirectory, const DelayQueueOptions& options,
                          DelayPassResult* result) {
    std::string target = name;
    for (unsigned attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
        int error = platform::MoveFileNoReplace(from, targetDirectory + target);
        if (error == ENOENT && platform::PathExists(from)) {
            // The target directory is missing (a queue scan removes empty ones): made again.
            platform::CreateDirectories(targetDirectory);
            error = platform::MoveFileNoReplace(from, targetDirectory + target);
        }
        if (error == 0) {
            if (target != name) {
                ++result->renamed;
                DebugLogF(kSource, "%s moved to %s%s: its name was taken", from.c_str(),
                          targetDirectory.c_str(), target.c_str());
            }
            return targetDirectory + target;
        }
        if (error != EEXIST) {
            DebugLogF(kSource, "Error %d moving %s to %s", error, from.c_str(),
                      targetDirectory.c_str());
            return {};
        }
        target = QueueFileName(options.messageIdPrefix, options.ids->Next(), Extension(name));
    }
    return {};
}

// Moves the files of one directory of a due minute; true when all went.
bool MoveFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const DelayQueueOptions& options, DelayPassResult* result) {
    bool all = true;
    for (const std::string& name : platform::ListDirectory(sourceDirectory, "*")) {
        const std::string arrived =
            MoveIntoQueue(sourceDirectory + name, name, targetDirectory, options, result);
        if (arrived.empty()) {
            all = false;
            continue;
        }
        ++result->filesMoved;
        options.moved(arrived);
    }
    return all;
}

void MoveMinute(const std::string& timeDirectory, const DelayQueueOptions& options,
                DelayPassResult* result) {
    MoveFiles(timeDirectory, options.queueDirectory, options, result);
    for (const std::string& sub :
         platform::ListDirectory(timeDirectory, "*", platform::EntryKind::kDirectories)) {
        // The queue's own spelling of the directory when it has one (names ignore case).
        const std::string target =
            options.queueDirectory +
            platform::FindNameNoCase(options.queueDirectory, sub).value_or(sub) + "/";
        if (MoveFiles(timeDirectory + sub + "/", target, options, result)) {
            ::rmdir((timeDirectory + sub).c_str());
        }
    }
    // Fails harmlessly while a file is still being written into it.
    ::rmdir(timeDirectory.c_str());
}

}  // namespace

DelayPassResult ProcessDelayQueue(const DelayQueueOptions& options) {
    DelayPassResult result;
    const auto root = platform::FindNameNoCase(options.queueDirectory, "DELAYQ");
    if (!root) {
        return result;
    }
    const std::string delayDirectory = options.queueDirectory + *root + "/";
    const SendTime now = options.now();
    for (const std::string& date :
         platform::ListDirectory(delayDirectory, "*", platform::EntryKind::kDirectories)) {
        const auto dateKey = DateDirectoryKey(date);
        if (!dateKey || !IsDateDue(*dateKey, now)) {
            continue;
        }
        const std::string dateDirectory = delayDirectory + date + "/";
        for (const std::string& time :
             platform::ListDirectory(dateDirectory, "*", platform::EntryKind::kDirectories)) {
            const auto timeKey = TimeDirectoryKey(time);
            if (timeKey && IsTimeDue(*dateKey, *timeKey, now)) {
                MoveMinute(dateDirectory + time + "/", options, &result);
            }
        }
        ::rmdir(dateDirectory.c_str());  // fails harmlessly while later minutes wait
    }
    return result;
}

DelayQueueOptions GatewayDelayQueueOptions() {
    DelayQueueOptions options;
    options.queueDirectory = QueueDirectory();
    options.messageIdPrefix = Settings()->messageIdPrefix;
    options.ids = &ProcessUniqueIds();
    options.now = [] { return LocalMinute(std::time(nullptr)); };
    options.moved = [](const std::string& path) {
        // The queue size counts what its recount at start-up counts: the *.REQ files.
        if (platform::MatchFileName("*.REQ", path.substr(path.rfind('/') + 1))) {
            CountEvent(kSmsQSizeCounter);
        }
        NotifyRouteThreads();
    };
    return options;
}

void ThreadProcessDelayQ() {
    WorkSignal& signal = DelayQueueSignal();
    while (!ShutdownRequested()) {
        const uint64_t seen = signal.Seen();
        const DelayPassResult pass = ProcessDelayQueue(GatewayDelayQueueOptions());
        if (pass.filesMoved > 0) {
            DebugLogF(kSource, "%zu delayed messages moved into the queue", pass.filesMoved);
        }
        // Woken at the turn of the minute at the latest, so its messages leave in its first
        // second (a few milliseconds late, so the clock has surely turned).
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const unsigned toMinute = MillisecondsToNextMinute(nowMs) + 5;
        signal.Wait(seen, toMinute < 1000 ? toMinute : 1000);
    }
}

}  // namespace msgrelay
