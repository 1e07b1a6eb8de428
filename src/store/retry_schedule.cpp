/*
 * Turns a route's RetrySettings into wait lengths and yes-or-no answers: message retry waits,
 * reconnect waits, the age limit of a queue file and plain minute delays. Every product of
 * settings goes through BoundedProduct, and GrowingDelay shares the growing schedule between
 * retries and reconnects, so no wait exceeds kLongestWaitSeconds before Later adds it to a clock
 * value. The overloads that take a route name load its settings with LoadRetrySettings on each
 * call that needs them; the overloads without a time read std::time.
 */
#include "store/retry_schedule.h"

#include <limits>

#include "platform/files.h"

namespace msgrelay {
namespace {

// Waits are bounded so that adding one to a clock reading cannot overflow, whatever the
// settings say; 68 years is no cap in practice.
constexpr int64_t kLongestWaitSeconds = std::numeric_limits<int32_t>::max();

// a * b for non-negative operands, held at kLongestWaitSeconds.
int64_t BoundedProduct(int64_t a, int64_t b) {
    // A zero or negative operand gives no wait at all.
    if (a <= 0 || b <= 0) {
        return 0;
    }
    // Tests for overflow before multiplying. With b = max / 2, max / b is 2, so any a of 3 or more
    // returns the cap.
    if (a > kLongestWaitSeconds / b) {
        return kLongestWaitSeconds;
    }
    return a * b;
}

// The growing wait both schedules share: (count - A) * base * multiplier, base alone for a
// multiplier 0, nothing while count <= A, then the cap when it is set and smaller.
int64_t GrowingDelay(int64_t count, int64_t afterAttempts, int64_t base, int64_t multiplier,
                     int64_t cap) {
    // free is A from the schedule. With the default afterAttempts of 2, free is 1: count 1 waits
    // 0, count 2 waits (2-1)*30*1 = 30 and count 3 waits 60. An afterAttempts of 0 behaves like 1.
    const int64_t free = afterAttempts != 0 ? afterAttempts - 1 : 0;
    if (count <= free) {
        return 0;
    }
    // A multiplier of 0 takes base as it stands, bypassing BoundedProduct, so the clamp below is
    // still needed.
    int64_t delay =
        multiplier == 0 ? base : BoundedProduct(BoundedProduct(count - free, base), multiplier);
    if (delay > kLongestWaitSeconds) {
        delay = kLongestWaitSeconds;
    }
    // A cap of 0 means no cap.
    if (cap != 0 && cap < delay) {
        delay = cap;
    }
    return delay;
}

std::time_t Later(std::time_t now, int64_t seconds) {
    return now + static_cast<std::time_t>(seconds);
}

}  // namespace

int64_t RetryDelaySeconds(const RetrySettings& settings, uint32_t retryCount) {
    if (retryCount == 0) {
        return 0;
    }
    return GrowingDelay(retryCount, settings.retryDelayAfterAttempts, settings.retryDelay,
                        settings.retryDelayMultiplier, settings.retryDelayMax);
}

bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                const RetrySettings& settings, std::time_t now) {
    // An unset LastRetryTime makes the file due even when it has a count.
    if (retryCount == 0 || !lastRetryTime.IsSet()) {
        return true;
    }
    return now >= Later(ToTimeT(lastRetryTime), RetryDelaySeconds(settings, retryCount));
}

bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime, std::string_view route,
                std::time_t now) {
    if (retryCount == 0 || !lastRetryTime.IsSet()) {
        return true;  // no need to read settings for a first attempt
    }
    return IsRetryDue(retryCount, lastRetryTime, LoadRetrySettings(route), now);
}

bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime, std::string_view route) {
    return IsRetryDue(retryCount, lastRetryTime, route, std::time(nullptr));
}

int64_t RetryMaxAttempts(std::string_view route) {
    return LoadRetrySettings(route).retryMaxAttempts;
}

// The comparison is strict. A file created at 1000 with a RetryMaxAge of 1440 minutes (86400 s) is
// still allowed at 87400 and too old at 87401.
bool IsTooOldAt(std::optional<int64_t> creationTime, int64_t maxAgeMinutes, std::time_t now) {
    if (!creationTime) {
        return false;
    }
    return Later(static_cast<std::time_t>(*creationTime), BoundedProduct(maxAgeMinutes, 60)) < now;
}

bool IsTooOld(int fd, std::string_view route, std::time_t now) {
    // A negative descriptor has no creation time to read.
    if (fd < 0) {
        return false;
    }
    // The descriptor's own entry names the open file even after a rename or an unlink.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return IsTooOldAt(platform::FileCreationTime(self), LoadRetrySettings(route).retryMaxAgeMinutes,
                      now);
}

bool IsTooOld(const std::string& path, std::string_view route, std::time_t now) {
    return IsTooOldAt(platform::FileCreationTime(path), LoadRetrySettings(route).retryMaxAgeMinutes,
                      now);
}

int64_t ReconnectDelaySeconds(const RetrySettings& settings, uint32_t failures) {
    // With InitRetryDelay empty, failures of 3 give 60 s, and failures of 20 give 400 s, held at
    // 300 by the default cap. With InitRetryDelay set and the default afterAttempts of 1, free is
    // 0, so the wait is failures * InitRetryDelay.
    const int64_t count = failures == 0 ? 1 : failures;
    int64_t delay;
    if (!settings.initRetryDelaySet) {
        delay = BoundedProduct(count, 20);
        if (settings.initRetryDelayMax != 0 && settings.initRetryDelayMax < delay) {
            delay = settings.initRetryDelayMax;
        }
    } else {
        delay = GrowingDelay(count, settings.initRetryDelayAfterAttempts, settings.initRetryDelay,
                             settings.initRetryDelayMultiplier, settings.initRetryDelayMax);
    }
    // The floor applies after any cap, so even a cap below kMinReconnectWaitSeconds yields at
    // least that wait.
    return delay < kMinReconnectWaitSeconds ? kMinReconnectWaitSeconds : delay;
}

std::time_t NextReconnectTime(uint32_t failures, std::string_view route, std::time_t now) {
    return Later(now, ReconnectDelaySeconds(LoadRetrySettings(route), failures));
}

std::time_t NextReconnectTime(uint32_t failures, std::string_view route) {
    return NextReconnectTime(failures, route, std::time(nullptr));
}

bool IsDelayElapsed(int64_t minutes, const SmsDateTime& since, std::time_t now) {
    // Zero or negative minutes, or an unset start, mean nothing to wait for.
    if (minutes <= 0 || !since.IsSet()) {
        return true;
    }
    return now >= Later(ToTimeT(since), BoundedProduct(minutes, 60));
}

bool IsDelayElapsed(int64_t minutes, const SmsDateTime& since) {
    return IsDelayElapsed(minutes, since, std::time(nullptr));
}

}  // namespace msgrelay
