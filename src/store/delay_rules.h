// The decisions of the delay queue and of a bulk job's start time, over plain values: which
// dated directories are due, whether a job's "QDelay-" flag still holds it back. No disk, no
// clock: the caller passes the local time, so every rule is tested with a fixed one.
//
// Times are local, to the minute (SendTime), as the submission side writes them: the delay
// queue is Q/DELAYQ/<YYYYMMDD>/<hhmm>/ and a job's flag is "QDelay-<YYYYMMDDhhmm>.FLG".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "core/directories.h"

namespace msgrelay {

// The local minute of `t` (seconds since the epoch).
SendTime LocalMinute(std::time_t t);

// YYYYMMDD of a date directory: its name's first 8 characters, all digits. nullopt otherwise.
std::optional<uint32_t> DateDirectoryKey(std::string_view name);

// hhmm of a time directory: a name of at least 4 characters whose first 4 are digits.
std::optional<uint32_t> TimeDirectoryKey(std::string_view name);

// A date directory is due on its day and every day after.
bool IsDateDue(uint32_t dateKey, const SendTime& now);

// A time directory is due from its minute on; on an earlier date every time is due.
bool IsTimeDue(uint32_t dateKey, uint32_t timeKey, const SendTime& now);

enum class DelayFlag {
    kNotAFlag,  // not "QDelay-" + 12 digits: ignored, the job is not held back by it
    kWaiting,   // its minute lies in the future: the job waits
    kDue,       // its minute has come: the flag is removed and the job starts
};

// What the file `name` of a bulk job directory says about the job's start.
DelayFlag DelayFlagState(std::string_view name, const SendTime& now);

// Milliseconds from `nowMs` (since the epoch) to the start of the next minute: the delay
// thread's longest wait, so a minute's messages move in that minute's first second.
unsigned MillisecondsToNextMinute(int64_t nowMs);

}  // namespace msgrelay
