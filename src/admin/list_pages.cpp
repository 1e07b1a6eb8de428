/*
 * Turns a ListPage into an HTTP answer. SendListPage reads the named template from the menu
 * directory and passes its text to RenderListPage. RenderListPage walks the text line by line,
 * HTML-escapes each value and item, and fills placeholders matched without regard to case.
 * SendListText builds a plain-text answer, and both answers go out through Send, which counts the
 * status line before writing to the connection. ListParameter and RequestAccount read the request:
 * a trimmed, capped parameter and the account name that picks the list directory.
 */
#include "admin/list_pages.h"

#include <strings.h>

#include "platform/files.h"
#include "servers/http/html_text.h"
#include "servers/http/menu_files.h"
#include "servers/http/request_parameters.h"
#include "servers/http/response_counts.h"

namespace msgrelay::admin {
namespace {

// Sent with pages and text answers alike; the expiry date lies in the past, so a browser fetches
// each answer again.
constexpr std::string_view kNoCache =
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n";

// The first place `needle` occurs in `text` without regard to case.
size_t FindNoCase(std::string_view text, std::string_view needle) {
    // An empty needle would match everywhere, so it finds nothing; a text shorter than the needle
    // cannot hold it.
    if (needle.empty() || text.size() < needle.size()) {
        return std::string_view::npos;
    }
    // Tries each start where the whole needle still fits: a text of 5 and a needle of 2 try 0
    // through 3.
    for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (strncasecmp(text.data() + at, needle.data(), needle.size()) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string ReplaceAllNoCase(std::string line, std::string_view placeholder,
                             std::string_view value) {
    size_t from = 0;
    for (;;) {
        // Searches only after the last replacement, so a value that itself holds the placeholder
        // is not replaced again and the loop ends.
        const size_t at = FindNoCase(std::string_view(line).substr(from), placeholder);
        if (at == std::string_view::npos) {
            return line;
        }
        line.replace(from + at, placeholder.size(), value);
        // Resumes after the inserted value: replacing "@@N@@" at 3 with "ab" resumes the search at
        // 5.
        from += at + value.size();
    }
}

bool Send(http::RequestContext& context, const std::string& response) {
    http::CountResponse(response.substr(0, response.find('\r')));
    return context.connection.SendData(response);
}

}  // namespace

std::string RenderListPage(std::string_view templateText, const ListPage& page) {
    std::string out;
    while (!templateText.empty()) {
        const size_t end = templateText.find('\n');
        std::string line(templateText.substr(0, end));
        // Drops the line and its LF; a last line without an LF takes the rest of the text.
        templateText.remove_prefix(end == std::string_view::npos ? templateText.size() : end + 1);
        // Strips the CR of a CR LF template, so each output line ends in exactly one CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Plain values are filled first, so a repeated line can also carry them, such as the list
        // name.
        for (const auto& [placeholder, value] : page.values) {
            line = ReplaceAllNoCase(std::move(line), placeholder, http::HtmlEscape(value));
        }
        bool repeated = false;
        // Only the first repeated placeholder found, in map order, expands the line; with no items
        // the line is dropped.
        for (const auto& [placeholder, items] : page.repeated) {
            if (FindNoCase(line, placeholder) == std::string_view::npos) {
                continue;
            }
            repeated = true;
            for (const std::string& item : items) {
                out += ReplaceAllNoCase(line, placeholder, http::HtmlEscape(item));
                out += "\r\n";
            }
            break;
        }
        if (!repeated) {
            out += line;
            out += "\r\n";
        }
    }
    return out;
}

void SendListPage(http::RequestContext& context, const ListPage& page) {
    const auto text = platform::ReadWholeFile(http::MenuDirectory() + page.templateName);
    std::string head(context.reply.Version());
    if (!text) {
        Send(context, head + " 404 Not Found\r\n" + std::string(context.reply.ConnectionHeader()) +
                          "Content-Length: 0\r\n\r\n");
        return;
    }
    Send(context, head + " 200 OK\r\n" + std::string(context.reply.ConnectionHeader()) +
                      "Content-Type: text/html\r\n" + std::string(kNoCache) + "\r\n" +
                      RenderListPage(*text, page));
}

void SendListText(http::RequestContext& context, const std::vector<std::string>& lines) {
    std::string response = std::string(context.reply.Version()) + " 200 OK\r\n" +
                           std::string(context.reply.ConnectionHeader()) +
                           "Content-Type: text/plain\r\n" + std::string(kNoCache) + "\r\n";
    for (const std::string& line : lines) {
        response += line;
        response += "\r\n";
    }
    Send(context, response);
}

std::string ListParameter(const http::HttpRequest& request, std::string_view name,
                          size_t maxLength) {
    // Reads at most 8191 characters before trimming.
    std::string value = http::GetRequestParameter(request.text, name, 8191).value_or("");
    const size_t start = value.find_first_not_of(' ');
    value.erase(0, start == std::string::npos ? value.size() : start);
    value.resize(std::min(value.size(), maxLength));
    return value;
}

std::string RequestAccount(const http::RequestContext& context) {
    // Both no account and the local-system account give an empty name, which selects the shared
    // lists.
    return context.account && !context.account->localSystem ? context.account->name : std::string();
}

}  // namespace msgrelay::admin
