/*
 * Reads the ends of the event log and its backup, splits each line into time, level word and text,
 * and renders them newest first as an HTML table with a form that clears the log. ReadRecentEvents
 * puts the backup's lines before the current file's, keeps the last kEventsShown of them and walks
 * them backwards. ParseEventLine never fails: a line not in the log's form becomes text alone.
 * ClearEventLog truncates both files in place under an exclusive flock.
 */
#include "admin/events_page.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "admin/page_html.h"
#include "admin/status_page.h"
#include "alerts/event_log_file.h"
#include "servers/http/html_text.h"

namespace msgrelay::admin {
namespace {

constexpr size_t kStampLength = 19;  // "YYYY-MM-DD HH:MM:SS"

// Checks the shape only: each 'd' position must hold an ASCII digit and every other position must
// equal the form's character, so a month of 13 still passes.
bool IsStamp(std::string_view s) {
    static constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
    if (s.size() != kForm.size()) {
        return false;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (kForm[i] == 'd' ? !digit : s[i] != kForm[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

EventEntry ParseEventLine(std::string_view line) {
    EventEntry entry;
    // The line must be longer than the stamp and its space, leaving room for a level word after
    // them.
    if (line.size() > kStampLength + 1 && IsStamp(line.substr(0, kStampLength)) &&
        line[kStampLength] == ' ') {
        const std::string_view rest = line.substr(kStampLength + 1);
        for (const std::string_view word : {"Information", "ERROR", "Warning"}) {
            // The word must end the line or be followed by a space, so "Warnings ..." is not taken
            // as "Warning". For a stamp, a space and "Warning disk full", the level is "Warning"
            // and the text "disk full".
            if (rest.substr(0, word.size()) == word &&
                (rest.size() == word.size() || rest[word.size()] == ' ')) {
                entry.time = std::string(line.substr(0, kStampLength));
                entry.level = std::string(word);
                // The min keeps substr in range when the line ends right after the level word: the
                // text is then empty.
                entry.text = std::string(rest.substr(std::min(rest.size(), word.size() + 1)));
                return entry;
            }
        }
    }
    // Time and level stay empty here, and the whole line becomes the text.
    entry.text = std::string(line);
    return entry;
}

std::vector<EventEntry> ReadRecentEvents(const std::string& directory) {
    std::vector<std::string> lines =
        LastLines(directory + std::string(kEventLogBackupName), kEventsShown, kEventsTailBytes);
    std::vector<std::string> current =
        LastLines(directory + std::string(kEventLogName), kEventsShown, kEventsTailBytes);
    lines.insert(lines.end(), current.begin(), current.end());
    // For example, 150 backup lines and 120 current lines make 270, so skip is 70 and the 70
    // oldest backup lines are dropped.
    const size_t skip = lines.size() > kEventsShown ? lines.size() - kEventsShown : 0;
    std::vector<EventEntry> events;
    // Empty lines are dropped after the cut, so fewer than kEventsShown entries may come back.
    for (auto line = lines.rbegin(); line != lines.rend() - static_cast<long>(skip); ++line) {
        if (!line->empty()) {
            events.push_back(ParseEventLine(*line));
        }
    }
    return events;
}

bool ClearEventLog(const std::string& directory) {
    bool cleared = true;
    for (const std::string_view name : {kEventLogName, kEventLogBackupName}) {
        const std::string path = directory + std::string(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // A missing file counts as cleared; any other open failure, such as a symbolic link
            // refused by O_NOFOLLOW, makes the result false, but the other file is still tried.
            cleared = cleared && errno == ENOENT;
            continue;
        }
        ::flock(fd, LOCK_EX);
        // Truncating keeps the file in place rather than removing it.
        cleared = ::ftruncate(fd, 0) == 0 && cleared;
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    return cleared;
}

std::string RenderEventsPage(const std::vector<EventEntry>& events, std::string_view token,
                             std::string_view notice) {
    std::string html;
    if (!notice.empty()) {
        html += "<p class=\"notice\">" + http::HtmlEscape(notice) + "</p>\r\n";
    }
    html += "<h2>Recent events (" + std::to_string(events.size()) + ")</h2>\r\n";
    if (events.empty()) {
        return html + "<p>No events have been recorded.</p>\r\n";
    }
    // The form is only offered when there is something to clear.
    html += "<form method=\"post\" action=\"/ADMIN/EVENTLOG\">" + HiddenField("Action", "Clear") +
            HiddenField("FormSecret", token) +
            "<button type=\"submit\">Clear the event log</button></form>\r\n";
    html +=
        "<div class=\"scroll\"><table id=\"events\">\r\n"
        "<tr><th>Time</th><th>Level</th><th>Event</th></tr>\r\n";
    for (const EventEntry& event : events) {
        html += "<tr><td>" + http::HtmlEscape(event.time) + "</td><td>" +
                http::HtmlEscape(event.level) + "</td><td>" + http::HtmlEscape(event.text) +
                "</td></tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

}  // namespace msgrelay::admin
