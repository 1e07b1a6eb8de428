/*
 * Caches in memory, by file name, when each queue file is next due, so that a pass can skip
 * waiting files without reading them. An entry is dropped when a lookup finds it expired, when
 * Tidy sweeps, or when all entries are cleared because the retry schedule changed. RetryDueTime
 * computes a due time from a file's retry count and last retry time.
 */
#include "store/retry_due_times.h"

#include "store/retry_schedule.h"

namespace msgrelay {
namespace {

// Only the four delay fields are compared, so changing any other setting keeps the cached times.
bool SameSchedule(const RetrySettings& a, const RetrySettings& b) {
    return a.retryDelay == b.retryDelay && a.retryDelayMultiplier == b.retryDelayMultiplier &&
           a.retryDelayAfterAttempts == b.retryDelayAfterAttempts &&
           a.retryDelayMax == b.retryDelayMax;
}

}  // namespace

void RetryDueTimes::Remember(std::string_view name, std::time_t due, std::time_t now) {
    // A due time already reached stores nothing and removes any earlier entry for the name.
    if (due <= now) {
        Forget(name);
        return;
    }
    if (const auto found = due_.find(name); found != due_.end()) {
        found->second = due;
    } else {
        due_.emplace(std::string(name), due);
    }
}

bool RetryDueTimes::Waiting(std::string_view name, std::time_t now) {
    const auto found = due_.find(name);
    if (found == due_.end()) {
        return false;
    }
    // An expired entry is erased on lookup, so the next check of that name is a plain miss.
    if (found->second > now) {
        return true;
    }
    due_.erase(found);
    return false;
}

void RetryDueTimes::Forget(std::string_view name) {
    if (const auto found = due_.find(name); found != due_.end()) {
        due_.erase(found);
    }
}

void RetryDueTimes::UseSettings(const RetrySettings& settings) {
    // The first call only records the settings. A later, different schedule clears every entry,
    // because those due times were computed under the old one.
    if (haveSettings_ && !SameSchedule(settings, settings_)) {
        due_.clear();
    }
    settings_ = settings;
    haveSettings_ = true;
}

void RetryDueTimes::Tidy(std::time_t now) {
    // A sweep is skipped until kTidyIntervalSeconds have passed, but a clock that has gone back
    // (now < lastTidy_) forces one.
    if (now - lastTidy_ < kTidyIntervalSeconds && now >= lastTidy_) {
        return;
    }
    lastTidy_ = now;
    for (auto it = due_.begin(); it != due_.end();) {
        it = it->second <= now ? due_.erase(it) : std::next(it);
    }
}

std::time_t RetryDueTime(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                         const RetrySettings& settings) {
    // 0 means "no wait", for a file that has never been retried or has no retry time. Otherwise
    // the result is the last retry time plus RetryDelaySeconds for the count.
    if (retryCount == 0 || !lastRetryTime.IsSet()) {
        return 0;
    }
    return ToTimeT(lastRetryTime) +
           static_cast<std::time_t>(RetryDelaySeconds(settings, retryCount));
}

}  // namespace msgrelay
