// Dispatch of an admitted administration request: the pages by path (compared without regard
// to case, followed by the end of the path or "?"; the inbox and queue pages also by "/"), the
// main page and its option form, the status document, then "/ADMIN/<name>": a program of
// [AdminCommands] when one is named so, else a static file of the administration's directory.
// The status, queue, accounts, log files, inbox and event log pages are drawn into their templates
// (STATUS.HTM, MSGQ.HTM, ACCOUNTS.HTM, LOGS.HTM, INBOX.HTM, EVENTS.HTM) at "@@CONTENT@@"; pages the
// gateway does not fill yet answer as a missing template does.
#include <fcntl.h>
#include <unistd.h>

#include "admin/accounts_page.h"
#include "admin/admin_answers.h"
#include "admin/admin_commands.h"
#include "admin/admin_files.h"
#include "admin/admin_rows.h"
#include "admin/admission.h"
#include "admin/events_page.h"
#include "admin/form_token.h"
#include "admin/inbox_page.h"
#include "admin/logs_page.h"
#include "admin/page_html.h"
#include "admin/queue_actions.h"
#include "admin/queue_page.h"
#include "admin/status_page.h"
#include "admin/template_lines.h"
#include "admin/xml_status.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/text_case.h"
#include "platform/files.h"
#include "servers/http/log_mask.h"
#include "servers/http/request_parameters.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessAdminRequest";
constexpr std::string_view kAdminPath = "/ADMIN";
constexpr size_t kMaxStaticFile = 16 * 1024 * 1024;

constexpr std::string_view kNoCacheHeaders =
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n";

// The path of the request-target: up to "?".
std::string_view PathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// `path` is the page `page`: equal without regard to case, or (with `subpaths`) followed by "/".
bool IsPage(std::string_view path, std::string_view page, bool subpaths = false) {
    if (!StartsWithNoCaseAscii(path, page)) {
        return false;
    }
    return path.size() == page.size() || (subpaths && path[page.size()] == '/');
}

void SendStatusDocument(http::RequestContext& context) {
    const std::string document = RenderXmlStatus(GatherStatusFacts(false));
    SendAdminResponse(context, std::string(kXmlStatusHeader) + document);
}

// The template `name` under its line rules, with `content` at "@@CONTENT@@"; 404 without it.
void SendTemplatePage(http::RequestContext& context, std::string_view name,
                      std::string_view postUrl, std::string_view content,
                      std::string_view status = "200 OK") {
    const auto path = ResolveAdminFile(AdminDirectory(), name);
    const auto text = path ? platform::ReadWholeFile(*path) : std::nullopt;
    if (!text) {
        SendAdminTemplateNotFound(context);
        return;
    }
    SendAdminResponse(context, "HTTP/1.0 " + std::string(status) +
                                   "\r\nContent-Type: text/html\r\n" +
                                   std::string(kNoCacheHeaders) + "\r\n" +
                                   PlaceContent(RenderTemplateLines(*text, postUrl), content));
}

void SendMainPage(http::RequestContext& context) {
    SendTemplatePage(context, "INDEX.HTM", kAdminPath, "");
}

void SendStatusPage(http::RequestContext& context) {
    SendTemplatePage(context, "STATUS.HTM", "/ADMIN/STATUS",
                     RenderStatusPage(GatherStatusPageFacts()));
}

// "/ADMIN/Q": GET shows the queues (or the confirmation of a deletion); only a POST carrying
// the administrator's token changes anything.
void SendQueuePage(http::RequestContext& context, const std::string& login) {
    const std::string& text = context.request.text;
    const std::string token = FormToken(login);
    const std::string queueDirectory = QueueDirectory();
    const std::string file = http::GetRequestParameter(text, "File", 300).value_or(std::string());
    if (!context.request.IsPost()) {
        if (EqualNoCaseAscii(http::GetRequestParameter(text, "Confirm", 20).value_or(""),
                             "Delete") &&
            IsPlainQueueFileName(file)) {
            SendTemplatePage(context, "MSGQ.HTM", "/ADMIN/Q",
                             RenderDeleteConfirmation(file, token));
            return;
        }
        SendTemplatePage(context, "MSGQ.HTM", "/ADMIN/Q",
                         RenderQueuePage(GatherQueuePageFacts(queueDirectory), token, ""));
        return;
    }
    if (!FormTokenMatches(login, http::GetRequestParameter(text, "FormSecret", 100).value_or(""))) {
        DebugLogF(kSource, "Queue form without this administrator's token from %s: refused",
                  context.connection.Peer().c_str());
        SendTemplatePage(context, "MSGQ.HTM", "/ADMIN/Q",
                         "<p class=\"notice\">This form did not come from this administration "
                         "(its token is missing or out of date): nothing was changed. "
                         "<a href=\"/ADMIN/Q\">Reload the queue page</a> and try again.</p>",
                         "403 Forbidden");
        return;
    }
    const std::string action =
        http::GetRequestParameter(text, "Action", 20).value_or(std::string());
    QueueAction done;
    if (EqualNoCaseAscii(action, "Requeue")) {
        done = RequeueErrorCopy(queueDirectory, file);
    } else if (EqualNoCaseAscii(action, "Delete")) {
        done = DeleteQueuedMessage(queueDirectory, file);
    }
    SendTemplatePage(context, "MSGQ.HTM", "/ADMIN/Q",
                     RenderQueuePage(GatherQueuePageFacts(queueDirectory), token, done.notice));
}

void SendAccountsPage(http::RequestContext& context) {
    SendTemplatePage(context, "ACCOUNTS.HTM", "/ADMIN/ACCOUNTS",
                     RenderAccountsPage(GatherAccountsPageFacts()));
}

// "/ADMIN/LOGS" lists the activity logs; "?file=NAME" shows the end of one. A name that is not
// a plain activity-log name of the log directory, or a file that is not a regular one there
// (a link), is not found: nothing of what it points to is read.
void SendLogsPage(http::RequestContext& context) {
    const std::string directory = LogDirectory();
    const auto file = http::GetRequestParameter(context.request.text, "file", 300);
    if (!file) {
        SendTemplatePage(context, "LOGS.HTM", "/ADMIN/LOGS",
                         RenderLogList(ListActivityLogs(directory)));
        return;
    }
    const std::string path = ActivityLogPath(directory, *file);
    if (path.empty()) {
        DebugLogF(kSource, "Log file not shown: %s", file->substr(0, 200).c_str());
        SendAdminNotFound(context);
        return;
    }
    SendTemplatePage(context, "LOGS.HTM", "/ADMIN/LOGS",
                     RenderLogTail(*file, LastLines(path, kLogTailLines, kLogTailBytes)));
}

void SendInboxPage(http::RequestContext& context) {
    SendTemplatePage(context, "INBOX.HTM", "/ADMIN/INBOX", RenderInboxPage(GatherInboxPageFacts()));
}

// "/ADMIN/EVENTS": the alerts the gateway recorded, newest first.
void SendEventsPage(http::RequestContext& context) {
    SendTemplatePage(context, "EVENTS.HTM", "/ADMIN/EVENTS",
                     RenderEventsPage(ReadRecentEvents(PrivateDataDirectory())));
}

// POST "/ADMIN": the option chosen on the main page.
void SelectOption(http::RequestContext& context) {
    const std::string& text = context.request.text;
    const bool selected = http::GetRequestParameter(text, "AdminSelectOption", 100) ||
                          http::GetRequestParameter(text, "AdminSelectOption.x", 100);
    const std::string option =
        http::GetRequestParameter(text, "AdminOption", 100).value_or(std::string());
    DebugLogF("ProcessAdminRequestPostIndex", "Option %s", selected ? option.c_str() : "(none)");
    if (!selected || option.empty()) {
        SendMainPage(context);
        return;
    }
    if (EqualNoCaseAscii(option, "XMLStatus")) {
        SendStatusDocument(context);
        return;
    }
    if (EqualNoCaseAscii(option, "Status")) {
        SendStatusPage(context);
        return;
    }
    for (const std::string_view page : {"Users", "LogFiles", "EventLog", "Activity"}) {
        if (EqualNoCaseAscii(option, page)) {
            SendAdminTemplateNotFound(context);
            return;
        }
    }
    SendMainPage(context);
}

void SendStaticFile(http::RequestContext& context, std::string_view name) {
    const auto path = ResolveAdminFile(AdminDirectory(), name);
    const auto text = path ? platform::ReadWholeFile(*path) : std::nullopt;
    if (!text || text->size() > kMaxStaticFile) {
        DebugLogF(kSource, "Not found:  %s", std::string(name.substr(0, 200)).c_str());
        SendAdminNotFound(context);
        return;
    }
    const std::string content = StripHeavyBlockMarkers(*text);
    SendAdminResponse(
        context, "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(AdminContentType(name)) +
                     "\r\n" + std::string(kNoCacheHeaders) +
                     "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content);
}

bool AppliesToAdmin(const http::RequestContext& context) {
    const std::string_view path = PathOf(context.request.target);
    return path.size() == kAdminPath.size() || path[kAdminPath.size()] == '/';
}

bool AppliesToMetrics(const http::RequestContext& context) {
    return PathOf(context.request.target).size() == std::string_view("/metrics").size();
}

using enum http::DispatchStage;
using enum http::KeepAliveAfter;

constexpr http::HandlerRow kRows[] = {
    {kBeforeLogin, "/ADMIN", AppliesToAdmin, kClosed, false, HandleAdminRequest,
     "web administration"},
    {kBeforeLogin, "/metrics", AppliesToMetrics, kClosed, false, HandleMetricsRequest,
     "monitoring figures"},
};

}  // namespace

std::span<const http::HandlerRow> AdminHandlerRows() {
    return kRows;
}

void HandleAdminRequest(http::RequestContext& context) {
    const std::optional<std::string> login = AdmitAdministrator(context);
    if (!login) {
        return;
    }
    if (DebugEnabled()) {
        DebugLog(kSource, http::MaskSecretsForLog(context.request.text.substr(0, 4096)));
    }
    const std::string_view path = PathOf(context.request.target);
    if (path.size() == kAdminPath.size()) {
        if (context.request.IsPost()) {
            SelectOption(context);
        } else {
            SendMainPage(context);
        }
        return;
    }
    if (IsPage(path, "/ADMIN/XMLSTATUS")) {
        SendStatusDocument(context);
        return;
    }
    if (IsPage(path, "/ADMIN/STATUS")) {
        SendStatusPage(context);
        return;
    }
    if (IsPage(path, "/ADMIN/Q", true)) {
        SendQueuePage(context, *login);
        return;
    }
    if (IsPage(path, "/ADMIN/ACCOUNTS")) {
        SendAccountsPage(context);
        return;
    }
    if (IsPage(path, "/ADMIN/LOGS")) {
        SendLogsPage(context);
        return;
    }
    if (IsPage(path, "/ADMIN/EVENTS")) {
        SendEventsPage(context);
        return;
    }
    // The pages drawn from their templates with the gateway's data: not filled by this build.
    for (const std::string_view page :
         {"/ADMIN/USERS", "/ADMIN/LOGFILES", "/ADMIN/EVENTLOG", "/ADMIN/ACTIVITY"}) {
        if (IsPage(path, page)) {
            SendAdminTemplateNotFound(context);
            return;
        }
    }
    if (IsPage(path, "/ADMIN/INBOX", true)) {
        SendInboxPage(context);
        return;
    }
    const std::string_view name = path.substr(kAdminPath.size() + 1);
    if (RunAdminCommandIfNamed(context, name)) {
        return;
    }
    SendStaticFile(context, name);
}

}  // namespace msgrelay::admin
