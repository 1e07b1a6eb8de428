// The PHP bridge's row of the web server's handler table, which the program registers at
// start-up (http::RegisterHandlerRows): "/PHP/..." while PHPEnable is on, before any login check
// (the bridge makes its own decision about who may run scripts).
#pragma once

#include <span>

#include "servers/http/handler_table.h"

namespace msgrelay::php {

std::span<const http::HandlerRow> PhpHandlerRows();

// The handler of that row: runs the script and writes its answer on the connection.
void HandlePhpRequest(http::RequestContext& context);

}  // namespace msgrelay::php
