// When a failed message is tried again, when it is too old to try, and how long a route waits
// before it connects again.
//
// A message's schedule is kept in its queue file ([ErrorDetail] RetryCount and LastRetryTime,
// local time). After the n-th failure the message waits
//     (n - A) * RetryDelay * RetryDelayMultiplier seconds (RetryDelay alone for a multiplier 0),
// capped by RetryDelayMax when that is not 0, where A = RetryDelayAfterAttempts - 1 (0 for 0);
// while n <= A it is due at once. With the defaults the second attempt follows the first
// failure at once and the waits then grow 30, 60, 90 ... seconds.
//
// A route that cannot connect waits before the next attempt:
//  - with InitRetryDelay empty everywhere: failures * 20 seconds, capped by InitRetryDelayMax
//    (20, 40, ... 300 with the default cap);
//  - else (failures - A) * InitRetryDelayMultiplier * InitRetryDelay seconds (InitRetryDelay alone
//    for a multiplier 0), A = InitRetryDelayAfterAttempts - 1, 0 while failures <= A, capped by
//    InitRetryDelayMax.
// A cap of 0 means no cap. Every reconnect waits at least kMinReconnectWaitSeconds: a route whose
// settings work out at no wait (InitRetryDelay 0, InitRetryDelayMax 0, failures within A) would
// otherwise hammer an SMSC that refuses it with connection attempts as fast as it can make them.
//
// Every function that compares with the clock takes "now" (seconds since the epoch) so that a
// caller can decide against one instant and tests can choose it; the overloads without it read
// the clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "store/retry_settings.h"
#include "store/store_time.h"

namespace msgrelay {

// The shortest wait before any reconnect.
inline constexpr int64_t kMinReconnectWaitSeconds = 1;

// Seconds a message waits after its `retryCount`-th failed attempt (0 for retryCount 0).
int64_t RetryDelaySeconds(const RetrySettings& settings, uint32_t retryCount);

// True when a file with this [ErrorDetail] bookkeeping may be sent now: always when retryCount
// is 0 or lastRetryTime is unset, else once LastRetryTime + RetryDelaySeconds has been reached.
bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                const RetrySettings& settings, std::time_t now);
bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime, std::string_view route,
                std::time_t now);
bool IsRetryDue(uint32_t retryCount, const SmsDateTime& lastRetryTime, std::string_view route);

// Failed attempts after which a message sent through `route` is given up.
int64_t RetryMaxAttempts(std::string_view route);

// True when a file created at `creationTime` has outlived RetryMaxAge: creation time plus the
// maximum age lies before `now`. An unknown creation time is never too old.
bool IsTooOldAt(std::optional<int64_t> creationTime, int64_t maxAgeMinutes, std::time_t now);
// The same for an open queue file (the descriptor of a claim) or a path, with the route's
// RetryMaxAge.
bool IsTooOld(int fd, std::string_view route, std::time_t now);
bool IsTooOld(const std::string& path, std::string_view route, std::time_t now);

// Seconds a route waits after `failures` consecutive connection failures (0 counts as 1); at
// least kMinReconnectWaitSeconds.
int64_t ReconnectDelaySeconds(const RetrySettings& settings, uint32_t failures);
// The time at which the route may try to connect again: now + ReconnectDelaySeconds.
std::time_t NextReconnectTime(uint32_t failures, std::string_view route, std::time_t now);
std::time_t NextReconnectTime(uint32_t failures, std::string_view route);

// True when `minutes` is 0 or less, `since` is unset, or `now` has reached since + minutes.
bool IsDelayElapsed(int64_t minutes, const SmsDateTime& since, std::time_t now);
bool IsDelayElapsed(int64_t minutes, const SmsDateTime& since);

}  // namespace msgrelay
