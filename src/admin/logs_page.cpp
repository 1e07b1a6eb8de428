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

std::string QueryEscape(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The date of the name as one sortable number; 0 for an undated name.
long DateKey(std::string_view name) {
    const auto date = ActivityLogFileDate(name);
    return date ? date->year * 10000L + date->month * 100L + date->day : 0;
}

}  // namespace

bool IsActivityLogName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (const unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return std::any_of(std::begin(kPatterns), std::end(kPatterns), [&](std::string_view pattern) {
        return platform::MatchFileName(pattern, name);
    });
}

void SortNewestFirst(std::vector<LogFileEntry>& logs) {
    std::sort(logs.begin(), logs.end(), [](const LogFileEntry& a, const LogFileEntry& b) {
        const long da = DateKey(a.name);
        const long db = DateKey(b.name);
        return da != db ? da > db : a.name > b.name;
    });
}

std::vector<LogFileEntry> ListActivityLogs(const std::string& directory) {
    std::vector<LogFileEntry> logs;
    for (const std::string& name : platform::ListDirectory(directory, "*")) {
        struct stat info {};
        if (IsActivityLogName(name) && lstat((directory + name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            logs.push_back({name, static_cast<uint64_t>(info.st_size)});
        }
    }
    SortNewestFirst(logs);
    return logs;
}

std::string ActivityLogPath(const std::string& directory, std::string_view name) {
    if (!IsActivityLogName(name)) {
        return {};
    }
    const std::string path = directory + std::string(name);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return path;
}

std::string RenderLogList(const std::vector<LogFileEntry>& logs) {
    std::string html = "<h2>Activity logs (" + std::to_string(logs.size()) + ")</h2>\r\n";
    if (logs.empty()) {
        return html + "<p>There are no activity logs.</p>\r\n";
    }
    html +=
        "<div class=\"scroll\"><table id=\"logs\">\r\n"
        "<tr><th>File</th><th>Bytes</th></tr>\r\n";
    for (const LogFileEntry& log : logs) {
        html += "<tr><td><a href=\"/ADMIN/LOGS?file=" + http::HtmlEscape(QueryEscape(log.name)) +
                "\">" + http::HtmlEscape(log.name) + "</a></td>" + Cell(log.size) + "</tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

std::string RenderLogTail(std::string_view name, const std::vector<std::string>& lines) {
    std::string html = "<h2>" + http::HtmlEscape(name) + "</h2>\r\n<p>";
    if (lines.empty()) {
        html += "The log is empty.";
    } else {
        html += "The last " + std::to_string(lines.size()) + " lines.";
    }
    html += " <a href=\"/ADMIN/LOGS\">All logs</a></p>\r\n";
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
