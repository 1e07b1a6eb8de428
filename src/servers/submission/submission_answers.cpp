/*
 * Builds the HTTP answers of the submission interface: a Refusal or a Submitted record becomes an
 * Answer made of a status line, headers and a body, and the body is either JSON or an HTML page.
 * The refusal helpers fill in the page, the code and the status: 400 for parameters, 403 or 503
 * for gates, and 503 for a queue that could not be written. RefusalAnswer and SubmittedAnswer then
 * choose the body by AnswerFormat, and SendAnswer writes the result out. The success page is built
 * in or comes from the SUBMITOK.HTM template, which SubmitOkTemplate caches for the whole process
 * behind a mutex and reads again at most every two seconds. ContinueUrl filters the continue link
 * before the page escapes it.
 */
#include "servers/submission/submission_answers.h"

#include <strings.h>

#include <cctype>

#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "servers/http/json_text.h"
#include "servers/http/menu_files.h"

namespace msgrelay::submission {
namespace {

constexpr std::string_view kHtmlType = "Content-Type: text/html\r\n";
constexpr std::string_view kJsonType = "Content-Type: application/json; charset=utf-8\r\n";
constexpr std::string_view kNoCache =
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n";
constexpr std::string_view kNotQueuedText = "Message could not be queued";

// Compares only the first prefix.size() characters, so "JSONX" starts with "json"; a caller that
// needs an exact match must check the length as well, as ChooseAnswerFormat does.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The position of `placeholder` in `line` without regard to case, or npos.
size_t FindNoCase(std::string_view line, std::string_view placeholder) {
    // Tries every start position from left to right, so the leftmost match wins; an empty
    // placeholder matches at 0.
    for (size_t i = 0; i + placeholder.size() <= line.size(); ++i) {
        if (strncasecmp(line.data() + i, placeholder.data(), placeholder.size()) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Requires at + length <= line.size(), because substr with a start past the end throws
// std::out_of_range. Callers pass a position that FindNoCase found for the same length, which
// keeps the arguments in range.
std::string ReplaceOnce(std::string_view line, size_t at, size_t length, std::string_view with) {
    std::string out(line.substr(0, at));
    out += with;
    out += line.substr(at + length);
    return out;
}

// "name:" at the start, where a host name would be followed by a port number instead:
// "javascript:", "data:", "mailto:".
bool HasScheme(std::string_view value) {
    // Takes the longest run of scheme characters from the start. For "mailto:x" the run stops on
    // ":" at 6 and the result is true. For "host:8080" the ":" is followed by a digit and the
    // result is false, so a host with a port is not mistaken for a scheme.
    size_t i = 0;
    while (i < value.size() && (isalnum(static_cast<unsigned char>(value[i])) || value[i] == '+' ||
                                value[i] == '.' || value[i] == '-')) {
        ++i;
    }
    return i > 0 && i < value.size() && value[i] == ':' &&
           (i + 1 == value.size() || !isdigit(static_cast<unsigned char>(value[i + 1])));
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    return FindNoCase(text, what) != std::string_view::npos;
}

// Every status other than 200, 400 and 403 is shown as 503, the only other status the refusal
// helpers produce.
std::string StatusLine(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 400:
            return "400 Bad Request";
        case 403:
            return "403 Forbidden";
        default:
            return "503 Service Unavailable";
    }
}

// Retry-After is added only for 503, the same test Refusal::Temporary uses, so the header and the
// JSON "retryAfter" always appear together with the same kRetryAfterSeconds.
std::string Headers(AnswerFormat format, int status) {
    std::string headers(format == AnswerFormat::kJson ? kJsonType : kHtmlType);
    headers += kNoCache;
    if (status == 503) {
        headers += "Retry-After: " + std::to_string(kRetryAfterSeconds) + "\r\n";
    }
    return headers;
}

// Serves as the per-recipient "error" object in both refusal and submission JSON; both strings are
// escaped through JsonString.
std::string JsonError(std::string_view code, std::string_view text) {
    return "{\"code\":" + http::JsonString(code) + ",\"text\":" + http::JsonString(text) + "}";
}

// The text is escaped once. On a gate page it appears three times: as the title, in the heading
// and in the body. kNotQueued leaves the switch for the shared tail, and so does any value outside
// the enum.
std::string RefusalPageBody(const Refusal& refusal) {
    const std::string text = http::HtmlEscape(refusal.text);
    switch (refusal.page) {
        case RefusalPage::kInvalidParameter:
            return "<HTML><HEAD><TITLE>\r\nInvalid Parameter\r\n</TITLE></HEAD><BODY><H1>\r\n"
                   "Error:  Invalid Parameter\r\n</H1>\r\n" +
                   text + "\r\n</BODY></HTML>\r\n";
        case RefusalPage::kGate:
            return "<HTML><HEAD><TITLE>\r\n" + text +
                   "\r\n</TITLE></HEAD><BODY><H1>\r\nError:  " + text + "\r\n</H1>\r\n" + text +
                   "\r\n</BODY></HTML>\r\n";
        case RefusalPage::kNotQueued:
            break;
    }
    return "<HTML><HEAD><TITLE>\r\nMessage Not Queued\r\n</TITLE></HEAD><BODY><H1>\r\n"
           "Error:  Message Not Queued\r\n</H1>\r\n" +
           text + "\r\n</BODY></HTML>\r\n";
}

// Example: a queue-limit refusal (503) for one recipient gives
// {"status":"refused","temporary":true,"retryAfter":30,"error":{"code":"queue-limit","text":...},"messages":[{"recipient":...,"error":{...}}]}.
// accountingStatus appears inside "error" only when it is non-zero, and every message repeats the
// same code and text.
std::string RefusalJson(const Refusal& refusal) {
    std::string json = "{\"status\":\"refused\",\"temporary\":";
    json += refusal.Temporary() ? "true" : "false";
    if (refusal.Temporary()) {
        json += ",\"retryAfter\":" + std::to_string(kRetryAfterSeconds);
    }
    json += ",\"error\":{\"code\":" + http::JsonString(refusal.code) +
            ",\"text\":" + http::JsonString(refusal.text);
    if (refusal.accountingStatus != 0) {
        json += ",\"accountingStatus\":" + std::to_string(refusal.accountingStatus);
    }
    json += "},\"messages\":[";
    for (size_t i = 0; i < refusal.recipients.size(); ++i) {
        json += i == 0 ? "" : ",";
        json += "{\"recipient\":" + http::JsonString(refusal.recipients[i]) +
                ",\"error\":" + JsonError(refusal.code, refusal.text) + "}";
    }
    json += "]}\n";
    return json;
}

// The overall status is "partly-queued" only when some recipient carries an error text; otherwise
// it is "queued".
std::string SubmittedJson(const Submitted& submitted) {
    bool anyFailed = false;
    for (const RecipientResult& result : submitted.recipients) {
        anyFailed = anyFailed || !result.error.empty();
    }
    std::string json = "{\"status\":";
    json += anyFailed ? "\"partly-queued\"" : "\"queued\"";
    if (!submitted.bulkJob.empty()) {
        json += ",\"bulkJob\":" + http::JsonString(submitted.bulkJob) +
                ",\"recipientCount\":" + std::to_string(submitted.bulkRecipients);
    }
    json += ",\"messages\":[";
    for (size_t i = 0; i < submitted.recipients.size(); ++i) {
        const RecipientResult& result = submitted.recipients[i];
        json += i == 0 ? "{" : ",{";
        json += "\"recipient\":" + http::JsonString(result.recipient);
        // A recipient is written as failed when it has an error text or no message ids. Without
        // its own text it gets kNotQueuedText. "messageId" repeats the first entry of
        // "messageIds".
        if (!result.error.empty() || result.messageIds.empty()) {
            json += ",\"error\":" +
                    JsonError("not-queued", result.error.empty() ? kNotQueuedText : result.error);
        } else {
            json += ",\"messageId\":" + http::JsonString(result.messageIds.front()) +
                    ",\"messageIds\":[";
            for (size_t id = 0; id < result.messageIds.size(); ++id) {
                json += (id == 0 ? "" : ",") + http::JsonString(result.messageIds[id]);
            }
            json += "]";
        }
        json += "}";
    }
    json += "]}\n";
    return json;
}

// Lines come in this order: the bulk job line first, then one line per message id in recipient
// order, then a not-queued line for each recipient without ids. Failed recipients therefore
// collect at the end instead of keeping request order.
std::vector<std::string> InfoLines(const Submitted& submitted) {
    std::vector<std::string> lines;
    if (!submitted.bulkJob.empty()) {
        lines.push_back(SubmitInfoLine(submitted.bulkJob,
                                       std::to_string(submitted.bulkRecipients) + " recipients"));
    }
    for (const RecipientResult& result : submitted.recipients) {
        for (const std::string& id : result.messageIds) {
            lines.push_back(SubmitInfoLine(id, result.recipient));
        }
    }
    for (const RecipientResult& result : submitted.recipients) {
        if (result.messageIds.empty()) {
            lines.push_back(NotQueuedInfoLine(result.recipient));
        }
    }
    return lines;
}

}  // namespace

// Example: ("ABC", "+4412") gives "MessageID=ABC, Recipient=+4412". Nothing is escaped here;
// SubmittedPage escapes the line.
std::string SubmitInfoLine(std::string_view messageId, std::string_view recipient) {
    return "MessageID=" + std::string(messageId) + ", Recipient=" + std::string(recipient);
}

std::string NotQueuedInfoLine(std::string_view recipient) {
    return "Error=" + std::string(kNotQueuedText) + ", Recipient=" + std::string(recipient);
}

// Both the built-in page and the template escape the link and every info line, so callers pass raw
// text.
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
    // Walks the template line by line and accepts both LF and CR LF endings; every line written
    // ends in CR LF. A last line without a newline is still copied, and a trailing newline adds no
    // empty line.
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only the first placeholder of a line is replaced, matched without regard to case.
        // @@ContinueURL@@ is checked first, so on a line holding both, @@SubmitInfo@@ stays as
        // literal text.
        if (const size_t at = FindNoCase(line, kContinue); at != std::string_view::npos) {
            page += ReplaceOnce(line, at, kContinue.size(), link);
        } else if (const size_t info = FindNoCase(line, kInfo); info != std::string_view::npos) {
            // Writes the line once per info line, with the placeholder replaced each time. With no
            // info lines the whole line vanishes, which is why continue skips the shared CR LF
            // below.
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

// A format parameter, when present, decides on its own: only "json" in any case selects JSON, so
// "jsonp" gives HTML even if Accept names application/json. Without the parameter, Accept is
// searched anywhere for application/json, without regard to case or quality values.
AnswerFormat ChooseAnswerFormat(std::string_view acceptHeader, std::string_view formatParameter) {
    if (!formatParameter.empty()) {
        return formatParameter.size() == 4 && StartsWithNoCase(formatParameter, "json")
                   ? AnswerFormat::kJson
                   : AnswerFormat::kHtml;
    }
    return ContainsNoCase(acceptHeader, "application/json") ? AnswerFormat::kJson
                                                            : AnswerFormat::kHtml;
}

// Field order follows Refusal: page, httpStatus, code, text, accountingStatus, recipients.
// Recipients are left empty here.
Refusal InvalidParameterRefusal(std::string_view text) {
    return {RefusalPage::kInvalidParameter, 400, "invalid-parameter", std::string(text), 0, {}};
}

Refusal NotAllowedRefusal(std::string_view text) {
    return {RefusalPage::kGate, 403, "not-allowed", std::string(text), 0, {}};
}

Refusal GateRefusalOf(accounts::GateRefusal gate, uint32_t accountingStatus,
                      std::string_view text) {
    // SMPP statuses that say "not now" rather than "no": throttling (which is also what an
    // unreachable service and a bare PreAuth=Deny give), system error (no usable route yet)
    // and a full message queue.
    constexpr uint32_t kThrottled = 0x58;
    constexpr uint32_t kSystemError = 0x08;
    constexpr uint32_t kQueueFull = 0x14;
    // Starts as a permanent 403. Only the queue limit and the three accounting statuses above
    // become 503. kNone is handled like an accounting refusal and keeps the status, so kAccounting
    // with 0x58 gives a 503 "accounting-refused" whose JSON shows accountingStatus 88 in decimal.
    Refusal refusal{RefusalPage::kGate, 403, "", std::string(text), 0, {}};
    switch (gate) {
        case accounts::GateRefusal::kQuota:
            refusal.code = "quota-exceeded";
            break;
        case accounts::GateRefusal::kCredit:
            refusal.code = "credit-exceeded";
            break;
        case accounts::GateRefusal::kQueueLimit:
            refusal.code = "queue-limit";
            refusal.httpStatus = 503;
            break;
        case accounts::GateRefusal::kAccounting:
        case accounts::GateRefusal::kNone:
            refusal.code = "accounting-refused";
            refusal.accountingStatus = accountingStatus;
            if (accountingStatus == kThrottled || accountingStatus == kSystemError ||
                accountingStatus == kQueueFull) {
                refusal.httpStatus = 503;
            }
            break;
    }
    return refusal;
}

// Always 503, so the client is told to retry after kRetryAfterSeconds.
Refusal NotQueuedRefusal(std::string_view text) {
    return {RefusalPage::kNotQueued, 503, "not-queued", std::string(text), 0, {}};
}

// The status line and the headers come from the same httpStatus, so Retry-After is sent exactly
// when the JSON says "temporary":true.
Answer RefusalAnswer(const Refusal& refusal, AnswerFormat format) {
    return {StatusLine(refusal.httpStatus), Headers(format, refusal.httpStatus),
            format == AnswerFormat::kJson ? RefusalJson(refusal) : RefusalPageBody(refusal)};
}

Answer SubmittedAnswer(const Submitted& submitted, AnswerFormat format,
                       std::string_view continueUrl,
                       const std::optional<std::string>& templateText) {
    // Always 200, even when some recipients failed; JSON reports such failures as "partly-queued"
    // and the page as not-queued info lines. Info lines are built only for the HTML form.
    return {StatusLine(200), Headers(format, 200),
            format == AnswerFormat::kJson
                ? SubmittedJson(submitted)
                : SubmittedPage(continueUrl, InfoLines(submitted), templateText)};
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
    // A function-local static, so all threads share one cache. The language initialises it once
    // even with concurrent callers, and the mutex guards every later read and refresh.
    static Cached cached;
    constexpr uint64_t kRecheckMs = 2000;
    const uint64_t now = platform::MonotonicMs();
    std::lock_guard guard(cached.lock);
    // A readAtMs of 0 means the file was never read. The text is cleared before the search, so a
    // template that has been deleted stops being used at the next recheck.
    if (cached.readAtMs == 0 || now - cached.readAtMs >= kRecheckMs) {
        cached.text.reset();
        const std::string directory = http::MenuDirectory();
        // The upper-case name is tried first and the first file that can be read wins. The
        // directory string is prepended as it is, with no separator added.
        for (const char* name : {"SUBMITOK.HTM", "submitok.htm"}) {
            if (auto text = platform::ReadWholeFile(directory + name)) {
                cached.text = std::move(text);
                break;
            }
        }
        cached.readAtMs = now;
    }
    // Returns a copy, so the caller's text stays the same after the lock is released and a later
    // refresh does not change it.
    return cached.text;
}

// Hands the status, headers and body to http::SendResponse unchanged and returns its result.
bool SendAnswer(http::Connection& connection, const http::ReplyContext& reply,
                const Answer& answer) {
    return http::SendResponse(connection, reply, answer.status, answer.headers, answer.body);
}

}  // namespace msgrelay::submission
