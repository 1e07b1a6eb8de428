// The event log page ("/ADMIN/EVENTLOG"): the last alerts the gateway recorded in its own
// EVENTS.LOG (event_log_file.h), newest first, each as its time, level word and text, and a
// form that clears the record (a POST carrying the administrator's form token). The texts
// carry names and errors from outside (routes, SMSCs, accounts) and are shown as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

// The most alerts shown, and the most of the files' ends read for them.
constexpr size_t kEventsShown = 200;
constexpr size_t kEventsTailBytes = 256 * 1024;

struct EventEntry {
    std::string time;   // "YYYY-MM-DD HH:MM:SS", empty when the line is not in the log's form
    std::string level;  // "Information", "ERROR" or "Warning"
    std::string text;   // the whole line when it is not in the log's form
};

// One line of EVENTS.LOG split into its parts. Pure.
EventEntry ParseEventLine(std::string_view line);

// The last kEventsShown lines of EVENTS.BAK then EVENTS.LOG in `directory`, newest first.
std::vector<EventEntry> ReadRecentEvents(const std::string& directory);

// The page's content (what replaces "@@CONTENT@@" in EVENTLOG.HTM): `notice` (text) first when
// there is one, the events, and the clear form carrying `token`. Pure.
std::string RenderEventsPage(const std::vector<EventEntry>& events, std::string_view token = "",
                             std::string_view notice = "");

// Empties EVENTS.LOG and EVENTS.BAK of `directory` (each under the lock its writers turn it over
// with; a link is not followed, a missing file is nothing to clear). True when both are empty or
// absent afterwards.
bool ClearEventLog(const std::string& directory);

}  // namespace msgrelay::admin
