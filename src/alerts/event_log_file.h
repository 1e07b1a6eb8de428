// The gateway's own record of its event alerts: EVENTS.LOG in the private data directory, one
// line per alert ("YYYY-MM-DD HH:MM:SS Level text", local time). Syslog cannot be read back
// portably, so this file is what the administration's event log page shows. Each line is one
// O_APPEND write, so lines from many threads never interleave; when the file passes its limit
// it is renamed to EVENTS.BAK (replacing the older one) under an flock, so the two together
// stay within about twice the limit. A failed write is noted in the debug log and nothing more.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace msgrelay {

inline constexpr std::string_view kEventLogName = "EVENTS.LOG";
inline constexpr std::string_view kEventLogBackupName = "EVENTS.BAK";
inline constexpr size_t kEventLogLimit = 1024 * 1024;

// The line for an alert raised at `when`, ending in "\n": control characters of `text` (CR, LF,
// tabs, ...) become spaces, so one alert is always one line.
std::string EventLogLine(std::time_t when, int level, std::string_view text);

// Appends `line` to `path` in one write, creating the file (not its directory) when missing;
// then, when the file has grown past `limit`, renames it to `backupPath`. True when the line
// was written.
bool AppendEventLogLine(const std::string& path, const std::string& backupPath,
                        std::string_view line, size_t limit = kEventLogLimit);

// EventLogLine(now) appended to the private data directory's EVENTS.LOG.
bool RecordEventAlert(int level, std::string_view text);

}  // namespace msgrelay
