// The handlers of the web server, in the order a request's path selects them. Features that
// are not built yet answer 404. A feature built in its own folder registers its rows at
// start-up from the program (RegisterHandlerRows), so the server names none of it.
//
// Rows are tried stage by stage. kBeforeLogin rows run before any login check (they do their
// own); kAccountPages rows only for an account that logged in (WebAuth on); kRequest rows for
// every other request, the last row always applying.
#pragma once

#include <span>
#include <string_view>

#include "servers/http/request_context.h"

namespace msgrelay::http {

enum class DispatchStage { kBeforeLogin, kAccountPages, kRequest };

enum class KeepAliveAfter {
    kClosed,     // the connection closes after this handler's answer
    kUnchanged,  // as the request asked
};

struct HandlerRow {
    DispatchStage stage;
    std::string_view pathPrefix;                     // start of the path, without regard to
                                                     // case; "" for any path
    bool (*applies)(const RequestContext& context);  // a further condition, or null
    KeepAliveAfter keepAlive;
    bool takesUploads;  // a multipart form's files are stored before it runs
    void (*handle)(RequestContext& context);
    std::string_view answers;  // what answers there, for the log
};

std::span<const HandlerRow> HandlerTable();

// Adds a feature's rows, tried before the table's own rows of their stage (in the order
// registered). Called by the program before the web server starts; the rows (and what they
// point to) must live as long as the process. Not safe while requests are served.
void RegisterHandlerRows(std::span<const HandlerRow> rows);

// Runs the first row of `stage` that applies to the request. False when none did.
bool Dispatch(DispatchStage stage, RequestContext& context);

}  // namespace msgrelay::http
