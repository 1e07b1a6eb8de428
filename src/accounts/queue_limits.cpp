/*
 * Counts each account's queued outbound messages on a background thread and reports when an
 * account has more waiting than its limit. CountUserQueues zeroes every cache entry's
 * queuedThisPass, adds the *.REQ count of each queue subdirectory to the entry of the account that
 * QueueDirectoryAccount derives from the directory name, and then copies queuedThisPass into
 * queuedLastPass. CheckUserOutboundQueueLimit reads both counters, so a scan still under way can
 * already refuse. ThreadProcessUserQLimits repeats the scan, rereading the interval after each
 * one, and waits in one-second steps so that shutdown ends it promptly.
 */
#include "accounts/queue_limits.h"

#include <strings.h>

#include "accounts/setting_keys.h"
#include "accounts/user_cache.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/files.h"

namespace msgrelay::accounts {
namespace {

constexpr std::string_view kRouteQueuePrefix = "RT_-_";
constexpr std::string_view kRouteQueueSeparator = "_-_";
constexpr std::string_view kOverflowSuffix = "###";

// The setting is read on every call and never kept, so switching the limits on or off takes effect
// at the next check or scan.
std::string QueueLimitSetting() {
    return GatewaySetting(AccountKey("UserOutboundQueueLimit"));
}

// A zero, negative or unparsed value falls back to the default of 30 seconds.
unsigned ScanIntervalSeconds() {
    const long seconds =
        ParseNumberSetting(GatewaySetting(AccountKey("UserOutboundQueueLimitInterval")));
    return seconds > 0 ? static_cast<unsigned>(seconds) : kDefaultQueueScanIntervalSeconds;
}

}  // namespace

bool CheckUserOutboundQueueLimit(const UserCacheEntry* entry, std::string* errorText) {
    if (entry == nullptr) {
        return false;
    }
    const std::string global = QueueLimitSetting();
    // With the global setting empty, the limits are off even for accounts that have their own key
    // in [UserOutboundQueueLimit].
    if (global.empty()) {
        return false;
    }
    // The account's own value replaces the global one rather than adding to it: with a global 500
    // and an own "50", the limit is 50.
    const std::string own = SmsIniString(kUserOutboundQueueLimitSection, entry->name);
    // Compared unsigned, as the counts are: a negative limit never refuses.
    const auto limit = static_cast<uint32_t>(ParseNumberSetting(own.empty() ? global : own));
    // Both passes are compared because queuedThisPass restarts at 0 at each scan. For example,
    // with a limit of 100, a last pass of 80 and 120 counted so far in this pass, the account is
    // refused before the scan ends.
    const bool exceeded =
        limit != 0 && (entry->queuedLastPass.load(std::memory_order_relaxed) > limit ||
                       entry->queuedThisPass.load(std::memory_order_relaxed) > limit);
    if (exceeded && errorText != nullptr) {
        *errorText = "Please try again later.  User outbound message queue is too large.";
    }
    return exceeded;
}

std::string QueueDirectoryAccount(std::string_view directoryName) {
    std::string_view name = directoryName;
    // The prefix is matched without regard to case. For "rt_-_ROUTE1_-_alice###2", the separator
    // sits at 11, so name becomes "alice###2"; the cut at "###" then gives "alice".
    if (name.size() >= kRouteQueuePrefix.size() &&
        strncasecmp(name.data(), kRouteQueuePrefix.data(), kRouteQueuePrefix.size()) == 0) {
        const size_t separator = name.find(kRouteQueueSeparator, kRouteQueuePrefix.size());
        // Without a second separator, the whole name, prefix included, is taken as the account.
        if (separator != std::string_view::npos) {
            name = name.substr(separator + kRouteQueueSeparator.size());
        }
    }
    // When "###" is absent, find returns npos and the whole name is kept; a name that starts with
    // "###" yields an empty account, which the scan skips.
    return std::string(name.substr(0, name.find(kOverflowSuffix)));
}

void CountUserQueues(const std::string& queueDirectory) {
    ForEachUserCacheEntry(
        [](UserCacheEntry& entry) { entry.queuedThisPass.store(0, std::memory_order_relaxed); });
    // With the limits off, nothing is listed, but the reset and the copy below still run, so every
    // count drops to 0.
    if (!QueueLimitSetting().empty()) {
        for (const std::string& directory :
             platform::ListDirectory(queueDirectory, "*", platform::EntryKind::kDirectories)) {
            if (ShutdownRequested()) {
                break;
            }
            const std::string account = QueueDirectoryAccount(directory);
            if (account.empty()) {
                continue;
            }
            // The path is built by plain concatenation, so queueDirectory must already end with a
            // separator.
            const size_t queued =
                platform::ListDirectory(queueDirectory + directory + "/", "*.REQ").size();
            // A missing entry is created here, so every account with a queue gets one. The
            // reference is given back at once because entries are never removed and the pointer
            // stays usable.
            UserCacheEntry* entry = GetUserCacheEntry(account);
            ReleaseUserCacheEntry(entry);
            if (entry != nullptr) {
                // Adding rather than storing lets an account's route queues and overflow
                // directories add up in its one entry.
                entry->queuedThisPass.fetch_add(static_cast<uint32_t>(queued),
                                                std::memory_order_relaxed);
            }
        }
    }
    ForEachUserCacheEntry([](UserCacheEntry& entry) {
        entry.queuedLastPass.store(entry.queuedThisPass.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    });
}

void ThreadProcessUserQLimits() {
    while (!ShutdownRequested()) {
        CountUserQueues(QueueDirectory());
        // Reread every pass, so a changed interval applies from the next wait.
        const unsigned interval = ScanIntervalSeconds();
        for (unsigned second = 0; second < interval; ++second) {
            // When a wait reports shutdown, the thread returns without running another scan.
            if (WaitForShutdown(1000)) {
                return;
            }
        }
    }
}

}  // namespace msgrelay::accounts
