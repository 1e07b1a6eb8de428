/*
 * Deletes old files by pattern and age under the gateway's directories. DeleteInDirectory deletes
 * a directory's matching files, recurses into its real subdirectories, then tries to remove the
 * directory itself; lock files go through DeleteLockFile instead of unlink.
 * RunDataRetentionCleanup finds each directory without regard to case, turns the retention
 * settings into time limits and passes them to CleanDirectory, which skips a directory that was
 * not found. HourlyCleanupSchedule keeps the last hour between calls.
 */
#include "store/data_retention.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/files.h"
#include "core/setting_keys.h"
#include "store/setting_keys.h"
#include "store/store_time.h"

namespace msgrelay {
namespace {

constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;
constexpr long kDefaultSmppDataRetainDays = 15;
constexpr long kDefaultErrorQRetainDays = 3;

bool RemovesDirectories(std::string_view pattern) {
    return pattern.empty() || pattern == "*" || pattern == "*.*";
}

bool IsLockFileName(std::string_view name) {
    return platform::MatchFileName("*.LCK", name);
}

// Deletes an unheld lock file as its holder would: only a holder may remove a lock file.
bool DeleteLockFile(const std::string& path) {
    // The probe alone is not enough: the lock is taken next, so the file is removed only while
    // this process holds it.
    if (platform::IsLockHeld(path)) {
        return false;
    }
    platform::LockFile lock = platform::LockFile::TryAcquire(path);
    if (!lock.Held()) {
        return false;  // someone took it between the probe and now
    }
    lock.Remove();
    return true;
}

size_t DeleteInDirectory(const std::string& dir, std::string_view pattern, std::time_t limit) {
    size_t deleted = 0;
    for (const std::string& name : platform::ListDirectory(dir, pattern)) {
        const std::string path = dir + name;
        struct stat st {};
        // lstat judges a symbolic link by its own time, and a name that vanished or cannot be read
        // is skipped. A file whose time equals `limit` is kept.
        if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec >= limit) {
            continue;
        }
        // Only a removal that succeeded is counted and logged.
        const bool gone =
            IsLockFileName(name) ? DeleteLockFile(path) : (::unlink(path.c_str()) == 0);
        if (gone) {
            DebugLog("DeleteFilesOlderThan", path);
            ++deleted;
        }
    }
    for (const std::string& name :
         platform::ListDirectory(dir, "*", platform::EntryKind::kDirectories)) {
        const std::string path = dir + name;
        struct stat st {};
        // A link to a directory may lead out of the tree (or round in a circle): not ours to walk.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        deleted += DeleteInDirectory(path + "/", pattern, limit);
    }
    if (RemovesDirectories(pattern)) {
        ::rmdir(dir.c_str());  // fails harmlessly while the directory still holds anything
    }
    return deleted;
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

// `base` followed by the levels of `relative` ("A/B"), each level found without regard to case.
std::optional<std::string> FindDirectory(std::string base, std::string_view relative) {
    // Each pass takes one level off `relative`: "SMPPDATA/ActiveUsers" yields "SMPPDATA" and
    // leaves "ActiveUsers", and empty levels are skipped. The stored name is appended to `base`
    // directly, so `base` must end in "/".
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string_view level = relative.substr(0, slash);
        relative =
            slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
        if (level.empty()) {
            continue;
        }
        const auto stored = platform::FindNameNoCase(base, level);
        if (!stored) {
            return std::nullopt;
        }
        base = WithSlash(base + *stored);
    }
    // This check runs even when `relative` is empty, and a last level that is a file fails here.
    if (!platform::IsDirectory(base)) {
        return std::nullopt;
    }
    return base;
}

// A directory path as built by the directory helpers, its last level found without regard to
// case.
std::optional<std::string> FindBuiltDirectory(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes are cut so the last level can be split off, but a lone "/" stays: "/var/q/"
    // becomes "/var/" and "q", while "/" leads to FindDirectory("/", "").
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return FindDirectory("./", trimmed);
    }
    return FindDirectory(trimmed.substr(0, slash + 1), trimmed.substr(slash + 1));
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return WithSlash(resolved);
}

// True when walking `dir` for every file would reach the gateway's own base directories.
bool ContainsGatewayBase(const std::string& dir) {
    const std::string walked = RealPath(dir);
    for (const std::string& base :
         {ProgramDataDirectory(), PrivateDataDirectory(), LogDirectory()}) {
        const std::string resolved = RealPath(base);
        // A base is reached when its resolved path starts with the walked one, as with walked
        // "/srv/" and base "/srv/gw/data/". The trailing slash keeps "/srv/gw2/" outside
        // "/srv/gw/".
        if (resolved.compare(0, walked.size(), walked) == 0) {
            return true;
        }
    }
    return false;
}

void CleanDirectory(const std::optional<std::string>& dir, std::string_view pattern,
                    std::time_t limit) {
    if (dir) {
        DeleteFilesOlderThan(*dir, pattern, limit);
    }
}

std::time_t DaysBefore(std::time_t now, long days) {
    // Days are widened to time_t before multiplying: 15 days gives a limit 1,296,000 seconds
    // before `now`.
    return now - static_cast<std::time_t>(days) * kSecondsPerDay;
}

std::time_t MinutesBefore(std::time_t now, long minutes) {
    return now - static_cast<std::time_t>(minutes) * 60;
}

long SmppDataRetainDays() {
    const long days = ParseNumberSetting(GatewaySetting(StoreKey("SMPPDataRetainDays")));
    return days <= 0 ? kDefaultSmppDataRetainDays : days;
}

long ErrorQRetainDays() {
    const std::string text = GatewaySetting(StoreKey("ErrorQRetainDays"));
    if (text.empty()) {
        return kDefaultErrorQRetainDays;
    }
    const long days = ParseNumberSetting(text);
    // A negative value is held at 0, which makes the limit `now` itself, so every error copy older
    // than the current second goes.
    return days < 0 ? 0 : days;
}

}  // namespace

size_t DeleteFilesOlderThan(const std::string& directory, std::string_view pattern,
                            std::time_t limit) {
    // An empty directory name is not walked at all.
    if (directory.empty()) {
        return 0;
    }
    return DeleteInDirectory(WithSlash(directory), pattern, limit);
}

void RunDataRetentionCleanup(std::time_t now) {
    const std::string privateDir = PrivateDataDirectory();
    const std::time_t smppDataLimit = DaysBefore(now, SmppDataRetainDays());

    // With `now` as the limit, every marker goes except those stamped at or after `now`.
    CleanDirectory(FindDirectory(privateDir, "SMPPDATA/ActiveUsers"), "*.FLG", now);
    CleanDirectory(FindBuiltDirectory(SmppDataDirectory()), "*.*", smppDataLimit);
    if (!GatewaySetting(CoreKey("MessageIDTrackingDir")).empty()) {
        const auto tracking = FindBuiltDirectory(MessageIdTrackingDirectory());
        // A tracking directory that was not found is nullopt here, and CleanDirectory then does
        // nothing with it.
        if (tracking && ContainsGatewayBase(*tracking)) {
            DebugLogF("DeleteFilesOlderThan",
                      "%s holds the gateway's own directories: not cleaned as message-id data",
                      tracking->c_str());
        } else {
            CleanDirectory(tracking, "*.*", smppDataLimit);
        }
    }
    CleanDirectory(FindDirectory(privateDir, "MMSINQ"), "*.D2?", smppDataLimit);

    const auto queue = FindBuiltDirectory(QueueDirectory());
    CleanDirectory(queue, "*.ERR", DaysBefore(now, ErrorQRetainDays()));
    CleanDirectory(queue, "*.LCK", MinutesBefore(now, kLockFileRetainMinutes));

    CleanDirectory(FindDirectory(privateDir, "TEMP"), "*.*",
                   MinutesBefore(now, kTempFileRetainMinutes));
    // This walk starts at the private directory itself, so "*.TMP" files in every directory below
    // it, TEMP included, are judged too.
    CleanDirectory(FindBuiltDirectory(privateDir), "*.TMP",
                   MinutesBefore(now, kTempFileRetainMinutes));

    RemoveStaleTemporaries();
}

void RemoveStaleTemporaries() {
    // Each tree once: a directory inside another one of the list is swept with it.
    std::vector<std::string> roots;
    for (const std::string& dir : {ProgramDataDirectory(), PrivateDataDirectory(), LogDirectory(),
                                   DebugLogDirectory(), QueueDirectory(), InboundSmsDirectory()}) {
        if (!dir.empty()) {
            roots.push_back(WithSlash(dir));
        }
    }
    // Sorting puts each directory right before those inside it. Thanks to the trailing slash, a
    // root is skipped only when a kept root is a whole-level prefix: "/gw/", "/gw/log/", "/gwx/"
    // keeps "/gw/" and "/gwx/". A duplicate is skipped the same way.
    std::sort(roots.begin(), roots.end());
    std::string previous;
    for (const std::string& root : roots) {
        if (!previous.empty() && root.compare(0, previous.size(), previous) == 0) {
            continue;
        }
        previous = root;
        for (const std::string& path :
             platform::RemoveStaleWriterTemps(root, platform::ProcessStartNs())) {
            DebugLogF("RemoveStaleTemporaries", "%s deleted: left by a writer that died",
                      path.c_str());
        }
    }
}

bool HourlyCleanupSchedule::Due(std::time_t now) {
    const SmsDateTime local = LocalDateTime(now);
    // The key packs year, month, day and hour into one number, so a change in any of them gives a
    // new key. The initial -1 matches no real key, which makes the first call due. Only equality
    // is tested, so a clock set back also counts.
    const long long hour =
        ((static_cast<long long>(local.year) * 100 + local.month) * 100 + local.day) * 100 +
        local.hour;
    if (hour == lastHour_) {
        return false;
    }
    lastHour_ = hour;
    return true;
}

}  // namespace msgrelay
