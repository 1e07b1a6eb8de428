// Screening a queue file before a route thread sends it.
//
// Between listing a file and sending it the route makes sure it is a message it may send at
// all: not one the gateway already finished with (sent or given up) whose file could not be
// deleted, and not one too large to read, which leaves the queue for the error queue once. The
// route goes on with its next file either way, also when handling a file threw.
#pragma once

#include <string>

#include "routing/dispatch_result.h"

namespace msgrelay::routing {

// Claims the queue file `path` and loads it into `queued` (whose name the caller has set). True
// with the claim held and the message loaded. False when there is nothing to send: the file is
// busy, gone or unreadable; it was remembered before (see store/settled_files.h); or it is too
// large to be read (refused to the error queue with its reason, see RefuseUnsendable).
bool ClaimForSending(const std::string& path, QueuedMessage& queued);

// The route thread met an exception while it handled `path`: it is written to the debug log
// and raised as an alert, once, and the file is remembered so that the route goes on with its
// next file and does not meet it again.
void NoteFileException(const std::string& path, const char* what);

}  // namespace msgrelay::routing
