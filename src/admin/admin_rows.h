// The web administration's rows of the web server's handler table, which the program registers
// at start-up (http::RegisterHandlerRows): "/ADMIN..." and the monitoring figures "/metrics".
// Both run before the account login, admitting administrators themselves (admission.h), and
// close the connection after their answer.
#pragma once

#include <span>

#include "servers/http/handler_table.h"

namespace msgrelay::admin {

std::span<const http::HandlerRow> AdminHandlerRows();

// The handlers of those rows.
void HandleAdminRequest(http::RequestContext& context);
void HandleMetricsRequest(http::RequestContext& context);

}  // namespace msgrelay::admin
