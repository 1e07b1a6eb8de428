/*
 * Deletes dated activity logs once they are past the configured retention. The date is parsed from
 * the file name, and its age is the difference between two day counts since 1970-01-01.
 * CleanOldLogs reads LogRetainDays once, then cleans the activity-log directory and each
 * subdirectory of the users' log base with the same `today` and limit.
 */
#include "store/log_retention.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/setting_keys.h"

namespace msgrelay {
namespace {

constexpr std::array<std::string_view, 4> kLogPrefixes = {"SMS-", "SMSIN-", "SMSOUT-", "SMSWEB-"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date; the day may lie outside the month and
// simply counts on from the month's start.
long DaysFromCivil(long year, long month, long day) {
    // Counts years from March, so a leap day falls at the end of the computed year. Traced for
    // 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097
    // + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

size_t CleanDirectory(const std::string& dir, const SmsDateTime& today, unsigned retainDays) {
    size_t deleted = 0;
    for (const std::string& name : platform::ListDirectory(dir, "SMS*.LOG")) {
        const auto date = ActivityLogFileDate(name);
        // Undated names are skipped, and a file that unlink refuses is not counted.
        if (date && IsLogExpired(*date, today, retainDays) && unlink((dir + name).c_str()) == 0) {
            ++deleted;
        }
    }
    return deleted;
}

// The directory holding every user's log directory: UsersLogDir when set, else the users
// directory.
std::optional<std::string> UserLogsBase() {
    // Asks for the log directory of a probe user name, then cuts the probe name and the one
    // separator after it from the end. A probe path ending ".../users/_/" leaves ".../users/",
    // which CleanOldLogs joins with each subdirectory name.
    constexpr std::string_view kProbe = "_";
    const auto probe = UserLogDirectory(kProbe);
    if (!probe) {
        return std::nullopt;
    }
    return probe->substr(0, probe->size() - kProbe.size() - 1);
}

}  // namespace

unsigned LogRetainDays() {
    const long days = ParseNumberSetting(GatewaySetting(StoreKey("LogRetainDays")));
    // Clamping to 2^30 keeps the value within unsigned range and within the long comparison in
    // IsLogExpired.
    return days <= 0 ? kDefaultLogRetainDays : static_cast<unsigned>(std::min(days, 1L << 30));
}

std::optional<SmsDateTime> ActivityLogFileDate(std::string_view name) {
    for (const std::string_view prefix : kLogPrefixes) {
        if (!StartsWithNoCase(name, prefix)) {
            continue;
        }
        const std::string_view digits = name.substr(prefix.size());
        // The first matching prefix decides the result; no other prefix is tried. Fewer than eight
        // characters after the prefix, or any non-digit among the eight, gives no date.
        if (digits.size() < 8) {
            return std::nullopt;
        }
        int value[8];
        for (int i = 0; i < 8; ++i) {
            if (digits[i] < '0' || digits[i] > '9') {
                return std::nullopt;
            }
            value[i] = digits[i] - '0';
        }
        const int year = value[0] * 1000 + value[1] * 100 + value[2] * 10 + value[3];
        int month = value[4] * 10 + value[5];
        const int day = value[6] * 10 + value[7];
        // The day is not checked. "SMS-20240100.LOG" counts as January 0, which is 2023-12-31, and
        // a day of 45 simply runs on into February.
        if (month == 0) {
            month = 1;
        }
        if (month > 12) {
            return std::nullopt;
        }
        return SmsDateTime{year, month, day, 0, 0, 0};
    }
    return std::nullopt;
}

long DaysBetween(const SmsDateTime& from, const SmsDateTime& to) {
    return DaysFromCivil(to.year, to.month, to.day) -
           DaysFromCivil(from.year, from.month, from.day);
}

bool IsLogExpired(const SmsDateTime& fileDate, const SmsDateTime& today, unsigned retainDays) {
    // The comparison is strict: with 90 days kept, a log dated 2024-01-01 survives on 2024-03-31
    // (90 days) and goes on 2024-04-01 (91 days).
    return DaysBetween(fileDate, today) > static_cast<long>(retainDays);
}

size_t CleanOldLogs(const SmsDateTime& today) {
    const unsigned retainDays = LogRetainDays();
    size_t deleted = CleanDirectory(LogDirectory(), today, retainDays);
    // Without a users' log base, only the main activity-log directory is cleaned.
    if (const auto base = UserLogsBase()) {
        for (const std::string& user :
             platform::ListDirectory(*base, "*", platform::EntryKind::kDirectories)) {
            deleted += CleanDirectory(*base + user + "/", today, retainDays);
        }
    }
    return deleted;
}

}  // namespace msgrelay
