// Retention of the daily activity logs.
//
// Once an hour the supervision loop deletes the activity logs older than LogRetainDays (default
// 90; 0 means the default) from the activity-log directory and from every user's log
// directory. A log's date is the one in its name: "SMS-", "SMSIN-", "SMSOUT-" or "SMSWEB-",
// then YYYYMMDD (a month of 00 counts as January). Its age is the number of calendar days from
// that date to today, so a log kept since two New Years ago is as old as its date says, and a
// log dated in the future is never deleted.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "store/store_time.h"

namespace msgrelay {

inline constexpr unsigned kDefaultLogRetainDays = 90;

// LogRetainDays of [SMSGW]; empty, 0 or negative give kDefaultLogRetainDays.
unsigned LogRetainDays();

// The date in an activity log's file name (prefixes and ".LOG" compared without regard to
// case), or nullopt for a name that is not a dated activity log. Only the month is mended
// (00 -> 01); a month above 12 makes the name undated.
std::optional<SmsDateTime> ActivityLogFileDate(std::string_view name);

// Calendar days from `from` to `to` (negative when `from` is later).
long DaysBetween(const SmsDateTime& from, const SmsDateTime& to);

// True when a log dated `fileDate` is to be deleted on `today`: more than `retainDays` days old.
bool IsLogExpired(const SmsDateTime& fileDate, const SmsDateTime& today, unsigned retainDays);

// Deletes the expired activity logs of the activity-log directory and of each user's log
// directory. Returns the number of files deleted.
size_t CleanOldLogs(const SmsDateTime& today);

}  // namespace msgrelay
