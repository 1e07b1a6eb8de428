#include "servers/submission/submission_answers.h"

#include <strings.h>

#include <cctype>

#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "servers/http/menu_files.h"

namespace msgrelay::submission {
namespace {

constexpr std::string_view kHeaders =
    "Content-Type: text/html\r\nExpires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: "
    "no-cache\r\n";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The position of `placeholder` in `line` without regard to case, or npos.
size_t FindNoCase(std::string_view line, std::string_view placeholder) {
    for (size_t i = 0; i + placeholder.size() <= line.size(); ++i) {
        if (strncasecmp(line.data() + i, placeholder.data(), placeholder.size()) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string ReplaceOnce(std::string_view line, size_t at, size_t length, std::string_view with) {
    std::string out(line.substr(0, at));
    out += with;
    out += line.substr(at + length);
    return out;
}

// "name:" at the start, where a host name would be followed by a port number instead:
// "javascript:", "data:", "mailto:".
bool HasScheme(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (isalnum(static_cast<unsigned char>(value[i])) || value[i] == '+' ||
                                value[i] == '.' || value[i] == '-')) {
        ++i;
    }
    return i > 0 && i < value.size() && value[i] == ':' &&
           (i + 1 == value.size() || !isdigit(static_cast<unsigned char>(value[i + 1])));
}

std::string ErrorStatus(bool browser, std::string_view status) {
    return browser ? std::string("200 OK") : std::string(status);
}

}  // namespace

std::string SubmitInfoLine(std::string_view messageId, std::string_view recipient) {
    return "MessageID=" + std::string(messageId) + ", Recipient=" + std::string(recipient);
}

std::string NotQueuedInfoLine(std::string_view recipient) {
    return "Error=Message could not be queued, Recipient=" + std::string(recipient);
}

std::string SubmittedPage(std::string_view continueUrl, const std::vector<std::string>& infoLines,
                          const std::optional<std::string>& templateText) {
    const std::string link = http::HtmlEscape(continueUrl);
    std::string page;
    if (!templateText) {
        page =
            "<HTML>\r\n<HEAD><TITLE>Message Submitted</TITLE></HEAD>\r\n<BODY>\r\n"
            "<p>Message Submitted<p>\r\n<a href=\"" +
            link + "\">Continue</a>\r\n";
        for (const std::string& line : infoLines) {
            page += http::HtmlEscape(line);
            page += "\r\n";
        }
        page += "<p>\r\n</BODY></HTML>\r\n";
        return page;
    }
    constexpr std::string_view kContinue = "@@ContinueURL@@";
    constexpr std::string_view kInfo = "@@SubmitInfo@@";
    std::string_view rest = *templateText;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const size_t at = FindNoCase(line, kContinue); at != std::string_view::npos) {
            page += ReplaceOnce(line, at, kContinue.size(), link);
        } else if (const size_t info = FindNoCase(line, kInfo); info != std::string_view::npos) {
            for (const std::string& entry : infoLines) {
                page += ReplaceOnce(line, info, kInfo.size(), http::HtmlEscape(entry));
                page += "\r\n";
            }
            continue;
        } else {
            page += line;
        }
        page += "\r\n";
    }
    return page;
}

Answer InvalidParameterAnswer(bool browser, std::string_view errorText) {
    return {ErrorStatus(browser, "400 Bad Request"),
            "<HTML><HEAD><TITLE>\r\nInvalid Parameter\r\n</TITLE></HEAD><BODY><H1>\r\n"
            "Error:  Invalid Parameter\r\n</H1>\r\n" +
                http::HtmlEscape(errorText) + "\r\n</BODY></HTML>\r\n"};
}

Answer GateRefusalAnswer(bool browser, std::string_view gateText) {
    const std::string text = http::HtmlEscape(gateText);
    return {ErrorStatus(browser, "403 Forbidden"),
            "<HTML><HEAD><TITLE>\r\n" + text + "\r\n</TITLE></HEAD><BODY><H1>\r\nError:  " + text +
                "\r\n</H1>\r\n" + text + "\r\n</BODY></HTML>\r\n"};
}

Answer NotQueuedAnswer(bool browser, std::string_view errorText) {
    return {ErrorStatus(browser, "503 Service Unavailable"),
            "<HTML><HEAD><TITLE>\r\nMessage Not Queued\r\n</TITLE></HEAD><BODY><H1>\r\n"
            "Error:  Message Not Queued\r\n</H1>\r\n" +
                http::HtmlEscape(errorText) + "\r\n</BODY></HTML>\r\n"};
}

std::string ContinueUrl(std::string_view value) {
    if (value.empty() || value == kDefaultContinueUrl) {
        return std::string(kDefaultContinueUrl);
    }
    if (value.find("://") == std::string_view::npos && !HasScheme(value)) {
        return "http://" + std::string(value);
    }
    if (StartsWithNoCase(value, "http://") || StartsWithNoCase(value, "https://")) {
        return std::string(value);
    }
    return std::string(kDefaultContinueUrl);
}

std::optional<std::string> SubmitOkTemplate() {
    // Looked for again at most every two seconds: an edited or new template shows within that
    // time, and a busy gateway does not search the menu directory for every message.
    struct Cached {
        std::mutex lock;
        uint64_t readAtMs = 0;            // 0: never read
        std::optional<std::string> text;  // guarded by lock
    };
    static Cached cached;
    constexpr uint64_t kRecheckMs = 2000;
    const uint64_t now = platform::MonotonicMs();
    std::lock_guard guard(cached.lock);
    if (cached.readAtMs == 0 || now - cached.readAtMs >= kRecheckMs) {
        cached.text.reset();
        const std::string directory = http::MenuDirectory();
        for (const char* name : {"SUBMITOK.HTM", "submitok.htm"}) {
            if (auto text = platform::ReadWholeFile(directory + name)) {
                cached.text = std::move(text);
                break;
            }
        }
        cached.readAtMs = now;
    }
    return cached.text;
}

bool SendAnswer(http::Connection& connection, const http::ReplyContext& reply,
                const Answer& answer) {
    return http::SendResponse(connection, reply, answer.status, kHeaders, answer.body);
}

}  // namespace msgrelay::submission
