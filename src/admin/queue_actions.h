// What the queue page may change: send an error-queue copy again (with the code `msgrelay
// requeue` uses, cli/error_requeue.h) and delete a message waiting in the outbound queue.
//
// A message is named by its plain file name, as the page lists it: a safe path component (no
// "/", no "..", no leading "."), found by a walk of the queue tree that passes over symbolic
// links; a name that matches no file, or more than one, changes nothing. A queued message is
// deleted only under the same exclusive claim a route thread takes to send it, so one being sent
// right now is refused rather than pulled from under its sender.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

struct QueueAction {
    bool done = false;
    std::string notice;  // what happened, for the page (plain text)
};

// `name` may name a queue file from a request: a safe path component.
bool IsPlainQueueFileName(std::string_view name);

QueueAction RequeueErrorCopy(const std::string& queueDirectory, std::string_view name);
QueueAction DeleteQueuedMessage(const std::string& queueDirectory, std::string_view name);

// The queue files (*.REQ) of the tree, as paths relative to `queueDirectory`, sorted within each
// directory: the first `limit` of them, and in `*total` how many there are.
std::vector<std::string> ListQueuedMessages(const std::string& queueDirectory, size_t limit,
                                            size_t* total);

}  // namespace msgrelay::admin
