/*
 * Holds the built-in handler rows and dispatches a request to the first row that matches its
 * stage, path prefix and optional condition, trying rows registered at start-up before the
 * built-in ones. Before its handler runs, a matching row may force the connection to close after
 * the answer and may store multipart uploads. Most built-in rows answer 404 for now. The final
 * kRequest row, with an empty prefix and no condition, takes whatever no earlier row took.
 */
#include "servers/http/handler_table.h"

#include <strings.h>

#include <vector>

#include "core/debug_log.h"
#include "servers/http/menu_files.h"
#include "servers/http/request_parameters.h"
#include "servers/submission/submit_handler.h"

namespace msgrelay::http {
namespace {

// Until its feature is built, a row answers as a path that does not exist.
void NotBuiltYet(RequestContext& context) {
    SendNotFound(context.connection, context.reply);
}

void UnknownRequest(RequestContext& context) {
    SendUnknownRequest(context.connection, context.reply);
}

bool NamesRecipientOrReceipt(const RequestContext& context) {
    for (const char* name : {"Phone", "PhoneNumber", "ReceiptMessageId"}) {
        // Only whether the parameter is present matters here, so at most one character of its
        // value is asked for.
        if (GetRequestParameter(context.request.text, name, 1)) {
            return true;
        }
    }
    return false;
}

bool WebMenuEnabled(const RequestContext& context) {
    return context.settings.webMenu;
}

using enum DispatchStage;
using enum KeepAliveAfter;

// Order matters within a stage: prefixed rows come first. Among the rows with an empty prefix, a
// submission naming a recipient or receipt wins over the web menu, and the web menu wins over the
// unknown-request answer.
constexpr HandlerRow kHandlers[] = {
    {kBeforeLogin, "/ADMIN", nullptr, kClosed, false, NotBuiltYet, "web administration"},
    {kBeforeLogin, "/PROVISION", nullptr, kClosed, false, NotBuiltYet, "administration requests"},
    {kAccountPages, "/INBOX", nullptr, kClosed, false, NotBuiltYet, "account inbox"},
    {kAccountPages, "/USERACTIVITY", nullptr, kClosed, false, NotBuiltYet, "account activity"},
    {kAccountPages, "/LOGFILE", nullptr, kClosed, false, NotBuiltYet, "account log file"},
    {kRequest, "/PAP", nullptr, kUnchanged, false, NotBuiltYet, "WAP push access protocol"},
    {kRequest, "/PPG", nullptr, kUnchanged, false, NotBuiltYet, "WAP push access protocol"},
    {kRequest, "/DLists", nullptr, kClosed, false, NotBuiltYet, "distribution lists"},
    {kRequest, "/AddrBook", nullptr, kClosed, false, NotBuiltYet, "address book"},
    {kRequest, "", NamesRecipientOrReceipt, kUnchanged, true, submission::HandleSubmission,
     "message submission"},
    {kRequest, "", WebMenuEnabled, kUnchanged, false, ServeMenuFile, "web menu"},
    {kRequest, "", nullptr, kUnchanged, false, UnknownRequest, "unknown request"},
};

bool PathStartsWith(std::string_view path, std::string_view prefix) {
    // An empty prefix matches every path, since comparing zero characters gives 0. Matching is by
    // prefix only, so "/inbox/x" and "/INBOXES" both match "/INBOX".
    return path.size() >= prefix.size() &&
           strncasecmp(path.data(), prefix.data(), prefix.size()) == 0;
}

// Rows registered by the program at start-up; only read once the server runs.
std::vector<HandlerRow>& RegisteredRows() {
    // A function-local static is built on first use, so registration does not depend on the order
    // in which static objects are initialised.
    static std::vector<HandlerRow> rows;
    return rows;
}

// Runs `row` when it applies to the request. True when it ran.
bool TryRow(const HandlerRow& row, DispatchStage stage, RequestContext& context) {
    if (row.stage != stage || !PathStartsWith(context.request.target, row.pathPrefix) ||
        (row.applies != nullptr && !row.applies(context))) {
        return false;
    }
    // This is set before the handler runs, so the answer the handler sends already carries the
    // close.
    if (row.keepAlive == KeepAliveAfter::kClosed) {
        context.reply.keepAlive = false;
    }
    // A failure to store the uploads is only logged; the handler still runs.
    if (row.takesUploads && !context.uploads.empty() && !StoreMultipartFiles(context.uploads)) {
        DebugLog("ParseMultipart", "Uploaded files could not all be stored");
    }
    row.handle(context);
    return true;
}

}  // namespace

std::span<const HandlerRow> HandlerTable() {
    return kHandlers;
}

void RegisterHandlerRows(std::span<const HandlerRow> rows) {
    RegisteredRows().insert(RegisteredRows().end(), rows.begin(), rows.end());
}

bool Dispatch(DispatchStage stage, RequestContext& context) {
    // Registered rows are tried first, so a feature's row with the same stage and prefix takes
    // over from a built-in row.
    for (const HandlerRow& row : RegisteredRows()) {
        if (TryRow(row, stage, context)) {
            return true;
        }
    }
    for (const HandlerRow& row : kHandlers) {
        if (TryRow(row, stage, context)) {
            return true;
        }
    }
    return false;
}

}  // namespace msgrelay::http
