// Screening a queue file before a route thread sends it.
//
// Between listing a file and sending it the route makes sure it is a message it may send at
// all: not one the gateway already finished with (sent or given up) whose file could not be
// deleted, not one it could not open or read before, not one too large to read, and not one
// that can never be sent. Those leave the queue for the error queue once, or are skipped by
// name; the route goes on with its next file either way.
#pragma once

#include <string>

#include "routing/dispatch_result.h"

namespace msgrelay::routing {

// Claims the queue file `path` and loads it into `queued` (whose name the caller has set). True
// with the claim held and the message loaded. False when there is nothing to send: the file is
// busy or gone; it was remembered before (see store/settled_files.h); it cannot be opened or
// read (remembered and reported once); or it can never be sent (refused to the error queue with
// its reason, see RefuseUnsendable).
bool ClaimForSending(const std::string& path, QueuedMessage& queued);

// The route thread met an exception while it handled `path`: it is written to the debug log
// and raised as an alert, once, and the file is remembered so that the route goes on with its
// next file and does not meet it again.
void NoteFileException(const std::string& path, const char* what);

}  // namespace msgrelay::routing
