/*
 * Finds, sorts, checks and renders the log files for the log files page. ListLogs lists a
 * directory and keeps the names that pass IsPlainLogName for one pattern set and that lstat shows
 * to be regular files. It sorts them newest first by the date in the name. LogPath applies the
 * same two tests to one requested name before returning its path. RenderLogList turns the lists
 * into tables of links, and RenderLogTail shows the given lines as escaped preformatted text.
 */
#include "admin/logs_page.h"

#include <sys/stat.h>

#include <algorithm>

#include "admin/page_html.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "store/log_retention.h"

namespace msgrelay::admin {
namespace {

constexpr std::string_view kPatterns[] = {"SMS-*.LOG", "SMSIN-*", "SMSOUT-*", "SMSWEB-*"};
constexpr std::string_view kDebugPatterns[] = {"*DEBUG.LOG", "*DEBUG.BAK"};

using NameTest = bool (*)(std::string_view);

template <size_t N>
bool IsPlainLogName(std::string_view name, const std::string_view (&patterns)[N]) {
    // Empty names, names with a leading dot and any ".." fail, so a name cannot leave the
    // directory.
    if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (const unsigned char c : name) {
        // Either separator, control characters and DEL fail.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    // Passes when any one pattern matches, e.g. "SMSIN-X" by "SMSIN-*".
    return std::any_of(std::begin(patterns), std::end(patterns), [&](std::string_view pattern) {
        return platform::MatchFileName(pattern, name);
    });
}

std::vector<LogFileEntry> ListLogs(const std::string& directory, NameTest isLog) {
    std::vector<LogFileEntry> logs;
    for (const std::string& name : platform::ListDirectory(directory, "*")) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link fails S_ISREG and is left out.
        if (isLog(name) && lstat((directory + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            logs.push_back({name, static_cast<uint64_t>(info.st_size)});
        }
    }
    SortNewestFirst(logs);
    return logs;
}

std::string LogPath(const std::string& directory, std::string_view name, NameTest isLog) {
    if (!isLog(name)) {
        return {};
    }
    const std::string path = directory + std::string(name);
    struct stat info {};
    // The same regular-file test as the listing, so a name that is not listed cannot be opened
    // either.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return path;
}

std::string LogTable(const std::vector<LogFileEntry>& logs, const char* id) {
    std::string html = "<div class=\"scroll\"><table id=\"" + std::string(id) +
                       "\">\r\n<tr><th>File</th><th>Bytes</th></tr>\r\n";
    for (const LogFileEntry& log : logs) {
        // The link's name is query-escaped for the URL and then HTML-escaped for the attribute;
        // the shown name is only HTML-escaped.
        html += "<tr><td><a href=\"" + std::string(kLogFilesPath) +
                "?file=" + http::HtmlEscape(QueryEscape(log.name)) + "\">" +
                http::HtmlEscape(log.name) + "</a></td>" + Cell(log.size) + "</tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

// The date of the name as one sortable number; 0 for an undated name.
long DateKey(std::string_view name) {
    const auto date = ActivityLogFileDate(name);
    // Packs the date as year, month, day digits: year 12, month 3, day 7 gives 120307, so
    // comparing keys compares dates.
    return date ? date->year * 10000L + date->month * 100L + date->day : 0;
}

}  // namespace

bool IsActivityLogName(std::string_view name) {
    return IsPlainLogName(name, kPatterns);
}

bool IsDebugLogName(std::string_view name) {
    return IsPlainLogName(name, kDebugPatterns);
}

void SortNewestFirst(std::vector<LogFileEntry>& logs) {
    std::sort(logs.begin(), logs.end(), [](const LogFileEntry& a, const LogFileEntry& b) {
        const long da = DateKey(a.name);
        const long db = DateKey(b.name);
        // Larger keys come first, so undated names (key 0) follow dated ones. Equal keys fall back
        // to the name in reverse order.
        return da != db ? da > db : a.name > b.name;
    });
}

std::vector<LogFileEntry> ListActivityLogs(const std::string& directory) {
    return ListLogs(directory, IsActivityLogName);
}

std::vector<LogFileEntry> ListDebugLogs(const std::string& directory) {
    return ListLogs(directory, IsDebugLogName);
}

std::string ActivityLogPath(const std::string& directory, std::string_view name) {
    return LogPath(directory, name, IsActivityLogName);
}

std::string DebugLogPath(const std::string& directory, std::string_view name) {
    return LogPath(directory, name, IsDebugLogName);
}

std::string RenderLogList(const std::vector<LogFileEntry>& logs,
                          const std::vector<LogFileEntry>& debugLogs) {
    std::string html = "<h2>Activity logs (" + std::to_string(logs.size()) + ")</h2>\r\n";
    // An empty list gives a sentence instead of an empty table.
    html += logs.empty() ? "<p>There are no activity logs.</p>\r\n" : LogTable(logs, "logs");
    html += "<h2>Debug logs (" + std::to_string(debugLogs.size()) + ")</h2>\r\n";
    html += debugLogs.empty()
                ? "<p>There are no debug logs (they are written while Debug is on).</p>\r\n"
                : LogTable(debugLogs, "debuglogs");
    return html;
}

std::string RenderLogTail(std::string_view name, const std::vector<std::string>& lines) {
    std::string html = "<h2>" + http::HtmlEscape(name) + "</h2>\r\n<p>";
    if (lines.empty()) {
        html += "The log is empty.";
    } else {
        html += "The last " + std::to_string(lines.size()) + " lines.";
    }
    html += " <a href=\"" + std::string(kLogFilesPath) + "\">All logs</a></p>\r\n";
    // An empty log returns before the pre block opens.
    if (lines.empty()) {
        return html;
    }
    html += "<div class=\"scroll\"><pre id=\"logtail\">";
    for (const std::string& line : lines) {
        html += http::HtmlEscape(line) + "\r\n";
    }
    return html + "</pre></div>\r\n";
}

}  // namespace msgrelay::admin
