// The push proxy gateway's rows of the web server's handler table, which the program registers
// at start-up (http::RegisterHandlerRows): "/PAP..." and "/PPG...", after the account login, so
// a push from an account meets that account's gates and is charged to it.
#pragma once

#include <span>

#include "servers/http/handler_table.h"

namespace msgrelay::pap {

std::span<const http::HandlerRow> PapHandlerRows();

// The handler of those rows: reads the push request, delivers the push (by SMS to the handset's
// WAP push port, or by UDP to a recipient given as an IPv4 address) and answers with a PAP
// push-response or badmessage-response.
void HandlePushRequest(http::RequestContext& context);

}  // namespace msgrelay::pap
