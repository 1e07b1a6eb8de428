// Retry settings of a route.
//
// Every retry key is looked up in the route's own section first and, when absent or empty
// there, in [SMSGW]; a key empty in both places takes its default. The record is read on use
// (acctstore sees edits of SMSGW.INI at the next read); a caller that sends many messages may
// keep one record for a while and pass it to the overloads that take it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay {

// The value of `key` for `route`: its route section, else [SMSGW]; "" when empty in both. An
// empty route name reads [SMSGW] only.
std::string RouteSetting(std::string_view route, std::string_view key);

struct RetrySettings {
    // Waits between attempts of one message (seconds, attempts, factor).
    int64_t retryDelay = 30;
    int64_t retryDelayMultiplier = 1;  // 0: constant delay
    int64_t retryDelayAfterAttempts = 2;
    int64_t retryDelayMax = 0;  // 0: no cap
    int64_t retryMaxAttempts = 20;
    int64_t retryMaxAgeMinutes = 1440;

    // Waits of a route before it connects again after failures.
    bool initRetryDelaySet = false;  // InitRetryDelay non-empty in either place
    int64_t initRetryDelay = 0;
    int64_t initRetryDelayMultiplier = 1;  // 0: constant delay
    int64_t initRetryDelayAfterAttempts = 1;
    int64_t initRetryDelayMax = 300;  // 0: no cap
};

// Reads every key of the record for `route`. Numbers are read the classic way (digits up to the
// first non-digit); a negative value counts as 0, since none of these keys has a meaning below 0.
RetrySettings LoadRetrySettings(std::string_view route);

}  // namespace msgrelay
