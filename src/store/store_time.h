// Local date-times as the queue files store them: 14 digits "YYYYMMDDhhmmss".
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace msgrelay {

// A broken-down local time, field for field as the gateway's records keep it.
struct SmsDateTime {
    int year = 0;  // 0: unset
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool IsSet() const { return year != 0; }
    bool operator==(const SmsDateTime&) const = default;
};

// The value a malformed stored time reads as.
inline constexpr SmsDateTime kDefaultStoredTime{2000, 1, 1, 0, 0, 0};

inline SmsDateTime LocalDateTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

inline SmsDateTime LocalNow() { return LocalDateTime(std::time(nullptr)); }

// Seconds since the epoch of a local time (mktime, daylight saving decided by the system).
inline std::time_t ToTimeT(const SmsDateTime& t) {
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// "%04d%02d%02d%02d%02d%02d".
std::string FormatCompactTime(const SmsDateTime& t);

// Reads the 14-digit form; any other text (shorter, or with a non-digit among the 14) gives
// kDefaultStoredTime.
SmsDateTime ParseCompactTime(std::string_view text);

}  // namespace msgrelay
