// Files the accounting service hears of before a route may take them.
//
// With SMSAccountingURL set, the service is told of every file a named account queues
// ("SMSSend"), and with SMSAccountingAllowChanges its reply may still change that file: its
// recipient, sender, service type, validity, SMPP options, and its route. So that a route thread
// never sends a message whose notification is still out, such files are first written into the
// hidden directory kHeldDirectory inside their queue directory (no queue scan lists hidden
// entries); each is then announced, rewritten with what the reply changed, and moved into its
// queue directory (the chosen route's, when the reply chose another). A file left in a held
// directory by a crash was never answered to its submitter as queued.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servers/submission/queue_submission.h"

namespace msgrelay::submission {

inline constexpr std::string_view kHeldDirectory = ".held/";

// Whether the service hears of every file `job` queues: a named account's outbound messages in
// the gateway, when SMSAccountingURL is set.
bool NotifiesAccounting(const SubmissionToQueue& job);

// Announces each held file (`held`, paths in sequence order) of one recipient's `message`,
// applies what each reply changes, and moves the file into `directory` (or the queue directory
// of the route a reply chose; `accountQueued` picks the account's overflow directory as
// GetQueueDirectory does). All or none: when a file cannot be put in place, the recipient's
// files are removed again and nullopt is returned.
std::optional<std::vector<QueuedFile>> ReleaseHeldFiles(const SubmissionToQueue& job,
                                                        const SmsMessage& message,
                                                        const std::string& directory,
                                                        unsigned long accountQueued,
                                                        const std::vector<std::string>& held);

}  // namespace msgrelay::submission
