// The log files page ("/ADMIN/LOGFILES"): the daily activity logs of the log directory (SMS-*.LOG,
// SMSIN-*, SMSOUT-*, SMSWEB-*) and the debug logs of the debug log directory (*DEBUG.LOG and
// their *DEBUG.BAK), newest first with their sizes, and "/ADMIN/LOGFILES?file=NAME": the last
// lines of one of them. NAME is taken only as a plain name of one of those forms, and the file
// only when it is a regular file of that form's directory itself, never through a symbolic link:
// the page cannot be turned into a reader of other files. Every line is shown as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

inline constexpr std::string_view kLogFilesPath = "/ADMIN/LOGFILES";

struct LogFileEntry {
    std::string name;
    uint64_t size = 0;
};

// The most lines shown of one log, and the most of its end read for them.
constexpr size_t kLogTailLines = 500;
constexpr size_t kLogTailBytes = 1024 * 1024;

// A plain activity-log file name: one of the forms above, without "/", "\\", "..", a leading
// "." or control characters.
bool IsActivityLogName(std::string_view name);
// The same for a debug log's name.
bool IsDebugLogName(std::string_view name);

// Puts the logs newest first: by the date in the name, then by name, later ones first.
void SortNewestFirst(std::vector<LogFileEntry>& logs);

// The activity logs of `directory` (symbolic links left out), newest first.
std::vector<LogFileEntry> ListActivityLogs(const std::string& directory);
std::vector<LogFileEntry> ListDebugLogs(const std::string& directory);

// The path of the log `name` in `directory` when it names a regular file there (not a link),
// else empty.
std::string ActivityLogPath(const std::string& directory, std::string_view name);
std::string DebugLogPath(const std::string& directory, std::string_view name);

// The page's content: both lists, each linking every file to its tail.
std::string RenderLogList(const std::vector<LogFileEntry>& logs,
                          const std::vector<LogFileEntry>& debugLogs = {});
std::string RenderLogTail(std::string_view name, const std::vector<std::string>& lines);

}  // namespace msgrelay::admin
