// Dispatch of an admitted administration request: the pages by path (compared without regard
// to case, followed by the end of the path or "?"; the inbox and queue pages also by "/"), the
// main page and its option form, the status document, then "/ADMIN/<name>": a program of
// [AdminCommands] when one is named so, else a static file of the administration's directory.
// Every page is drawn into its template (INDEX.HTM, STATUS.HTM, MSGQ.HTM, USERS.HTM, ACCOUNTS.HTM,
// LOGFILES.HTM, INBOX.HTM, EVENTLOG.HTM, ACTIVITY.HTM) under the template rules (template_lines.h):
// the page's own content at "@@CONTENT@@", and the status page's figures at their own placeholders
// too. A page that changes anything (queue, users, event log) does so only for a POST carrying the
// administrator's form token.
#include <fcntl.h>
#include <unistd.h>

#include "admin/accounts_page.h"
#include "admin/activity_page.h"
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
#include "admin/users_page.h"
#include "admin/xml_status.h"
#include "alerts/event_log_file.h"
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

// The template `name` filled with `values` under the template rules; 404 without it.
void SendTemplatePage(http::RequestContext& context, std::string_view name,
                      std::string_view postUrl, const TemplateValues& values,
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
                                   RenderTemplate(*text, postUrl, values));
}

// The same with the page's content at "@@CONTENT@@".
void SendTemplatePage(http::RequestContext& context, std::string_view name,
                      std::string_view postUrl, std::string content,
                      std::string_view status = "200 OK") {
    TemplateValues values;
    values.Markup("CONTENT", std::move(content));
    SendTemplatePage(context, name, postUrl, values, status);
}

// A POST to a page that changes things: true when it carries `login`'s form token; otherwise
// answers 403 in the page's template, changes nothing and returns false.
bool PostHasToken(http::RequestContext& context, const std::string& login,
                  std::string_view templateName, std::string_view page) {
    if (FormTokenMatches(
            login,
            http::GetRequestParameter(context.request.text, "FormSecret", 100).value_or(""))) {
        return true;
    }
    DebugLogF(kSource, "Form of %s without this administrator's token from %s: refused",
              std::string(page).c_str(), context.connection.Peer().c_str());
    SendTemplatePage(context, templateName, page,
                     "<p class=\"notice\">This form did not come from this administration "
                     "(its token is missing or out of date): nothing was changed. <a href=\"" +
                         std::string(page) + "\">Reload the page</a> and try again.</p>",
                     "403 Forbidden");
    return false;
}

void SendMainPage(http::RequestContext& context) {
    SendTemplatePage(context, "INDEX.HTM", kAdminPath, TemplateValues());
}

void SendStatusPage(http::RequestContext& context) {
    SendTemplatePage(context, "STATUS.HTM", "/ADMIN/STATUS",
                     StatusPageValues(GatherStatusPageFacts()));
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
    if (!PostHasToken(context, login, "MSGQ.HTM", "/ADMIN/Q")) {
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

void ShowUsers(http::RequestContext& context, const std::string& login,
               std::string_view notice = "") {
    SendTemplatePage(context, "USERS.HTM", kUsersPath,
                     RenderUsersPage(GatherUsersPageFacts(), FormToken(login), notice));
}

void ShowLogList(http::RequestContext& context) {
    SendTemplatePage(
        context, "LOGFILES.HTM", kLogFilesPath,
        RenderLogList(ListActivityLogs(LogDirectory()), ListDebugLogs(DebugLogDirectory())));
}

void ShowEventLog(http::RequestContext& context, const std::string& login,
                  std::string_view notice = "") {
    SendTemplatePage(
        context, "EVENTLOG.HTM", "/ADMIN/EVENTLOG",
        RenderEventsPage(ReadRecentEvents(PrivateDataDirectory()), FormToken(login), notice));
}

// "/ADMIN/USERS": GET lists (or asks before a deletion); a POST with the token changes.
void SendUsersPage(http::RequestContext& context, const std::string& login) {
    const std::string& text = context.request.text;
    const std::string account =
        http::GetRequestParameter(text, "Account", 100).value_or(std::string());
    if (!context.request.IsPost()) {
        if (EqualNoCaseAscii(http::GetRequestParameter(text, "Confirm", 20).value_or(""),
                             "Delete") &&
            !account.empty()) {
            SendTemplatePage(context, "USERS.HTM", kUsersPath,
                             RenderDeleteAccountConfirmation(account, FormToken(login)));
            return;
        }
        ShowUsers(context, login);
        return;
    }
    if (!PostHasToken(context, login, "USERS.HTM", kUsersPath)) {
        return;
    }
    // Unticked boxes are not sent: each right is set from whether its box came.
    const auto ticked = [&](const char* name) {
        return http::GetRequestParameter(text, name, 10).has_value();
    };
    accounts::AccessChange change;
    change.web = ticked("Web");
    change.smpp = ticked("SMPP");
    change.receives = ticked("Receives");
    change.administrator = ticked("Administrator");
    ShowUsers(context, login,
              ApplyAccountChange(login, http::GetRequestParameter(text, "Action", 20).value_or(""),
                                 account, change));
}

// "/ADMIN/LOGFILES" lists the activity and debug logs; "?file=NAME" shows the end of one. A
// name that is not a plain log name of its directory, or a file that is not a regular one there
// (a link), is not found: nothing of what it points to is read.
void SendLogFilesPage(http::RequestContext& context) {
    const auto file = http::GetRequestParameter(context.request.text, "file", 300);
    if (!file) {
        ShowLogList(context);
        return;
    }
    std::string path = ActivityLogPath(LogDirectory(), *file);
    if (path.empty()) {
        path = DebugLogPath(DebugLogDirectory(), *file);
    }
    if (path.empty()) {
        DebugLogF(kSource, "Log file not shown: %s", file->substr(0, 200).c_str());
        SendAdminNotFound(context);
        return;
    }
    SendTemplatePage(context, "LOGFILES.HTM", kLogFilesPath,
                     RenderLogTail(*file, LastLines(path, kLogTailLines, kLogTailBytes)));
}

// "/ADMIN/ACTIVITY": today's activity, narrowed by "Show" to one of the routes or accounts the
// page offers.
void SendActivityPage(http::RequestContext& context) {
    const std::string show =
        http::GetRequestParameter(context.request.text, "Show", 300).value_or(std::string());
    SendTemplatePage(context, "ACTIVITY.HTM", kActivityPath,
                     RenderActivityPage(GatherActivityPageFacts(show)));
}

void SendInboxPage(http::RequestContext& context) {
    SendTemplatePage(context, "INBOX.HTM", "/ADMIN/INBOX", RenderInboxPage(GatherInboxPageFacts()));
}

// "/ADMIN/EVENTLOG": the alerts the gateway recorded, newest first; a POST with the token
// clears them, and the clearing is the first event of the new record.
void SendEventLogPage(http::RequestContext& context, const std::string& login) {
    if (!context.request.IsPost()) {
        ShowEventLog(context, login);
        return;
    }
    if (!PostHasToken(context, login, "EVENTLOG.HTM", "/ADMIN/EVENTLOG")) {
        return;
    }
    std::string notice;
    if (EqualNoCaseAscii(http::GetRequestParameter(context.request.text, "Action", 20).value_or(""),
                         "Clear")) {
        const bool cleared = ClearEventLog(PrivateDataDirectory());
        notice = cleared ? "The event log was cleared." : "The event log could not be cleared.";
        if (cleared) {
            RecordEventAlert(0, "Event log cleared by the administrator " + login + " from " +
                                    context.connection.Peer());
        }
    }
    ShowEventLog(context, login, notice);
}

// POST "/ADMIN": the option chosen on the main page.
void SelectOption(http::RequestContext& context, const std::string& login) {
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
    // The page chosen is shown as its GET shows it: choosing it changes nothing.
    if (EqualNoCaseAscii(option, "Users")) {
        ShowUsers(context, login);
        return;
    }
    if (EqualNoCaseAscii(option, "Accounts")) {
        SendAccountsPage(context);
        return;
    }
    if (EqualNoCaseAscii(option, "LogFiles")) {
        ShowLogList(context);
        return;
    }
    if (EqualNoCaseAscii(option, "EventLog")) {
        ShowEventLog(context, login);
        return;
    }
    if (EqualNoCaseAscii(option, "Activity")) {
        SendTemplatePage(context, "ACTIVITY.HTM", kActivityPath,
                         RenderActivityPage(GatherActivityPageFacts("")));
        return;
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
            SelectOption(context, *login);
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
    if (IsPage(path, "/ADMIN/USERS")) {
        SendUsersPage(context, *login);
        return;
    }
    if (IsPage(path, "/ADMIN/ACCOUNTS")) {
        SendAccountsPage(context);
        return;
    }
    if (IsPage(path, kLogFilesPath)) {
        SendLogFilesPage(context);
        return;
    }
    if (IsPage(path, "/ADMIN/EVENTLOG")) {
        SendEventLogPage(context, *login);
        return;
    }
    if (IsPage(path, kActivityPath)) {
        SendActivityPage(context);
        return;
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
