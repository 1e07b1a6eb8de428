// Screening a queue file before a route thread sends it.
//
// Between listing a file and sending it the route makes sure it is a message it may still send:
// not one the gateway already finished with (sent or given up) whose file could not be deleted.
#pragma once

#include <string>

#include "routing/dispatch_result.h"

namespace msgrelay::routing {

// Claims the queue file `path` and loads it into `queued` (whose name the caller has set). True
// with the claim held and the message loaded. False when there is nothing to send: the file is
// busy or gone, or it was remembered before (see store/settled_files.h).
bool ClaimForSending(const std::string& path, QueuedMessage& queued);

}  // namespace msgrelay::routing
