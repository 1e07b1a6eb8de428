/*
 * Releases a recipient's held queue files one at a time. Each file is announced to the accounting
 * service as SMSSend, and the reply is turned into AccountingChanges. The file is then either
 * rewritten with those changes into its target directory or moved there unchanged, and a reply
 * naming a different valid route redirects it into that route's queue directory. Release stops at
 * the first file that cannot be placed, and every file of that recipient, placed or still held, is
 * then deleted so none of them reaches a route.
 */
#include "servers/submission/held_files.h"

#include <unistd.h>

#include <cerrno>

#include "accounts/accounting_callback.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/settings.h"
#include "platform/files.h"
#include "routing/route_list.h"
#include "routing/segment_writer.h"
#include "servers/submission/accounting_changes.h"

namespace msgrelay::submission {
namespace {

constexpr const char* kSource = "ThreadProcessConnection";

// Returns the part after the last '/'; a path without one is returned whole.
std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Gives the file name without its last extension, used as the message id: ".../.held/ABC.req"
// gives "ABC", and a name without a dot stays whole.
std::string BaseName(const std::string& path) {
    const std::string name = FileName(path);
    return name.substr(0, name.rfind('.'));
}

// The "SMSSend" notification of one file of `message`; the reply may change the file.
accounts::AccountingOutcome NotifyAccounting(const SubmissionToQueue& job,
                                             const SmsMessage& message,
                                             const std::string& messageId) {
    accounts::AccountingEvent event;
    event.type = std::string(accounts::kAccountingSend);
    event.account = message.submitUser;
    event.recipient = message.recipient;
    event.submitIp = message.submittedBy;
    event.sender = message.sender;
    // The content comes from the job as submitted, while addresses and options come from the
    // per-recipient message.
    event.content = {job.content.kind == LongMessageKind::kBinary, message.pid, job.content.dcs,
                     job.content.udh, job.content.content};
    event.receiptRequested = (message.flags & kSmsReceiptRequested) != 0;
    event.accountInfo = message.acctInfo;
    event.messageId = messageId;
    event.smppOptions = message.smppOptions;
    event.validity = message.validity;
    event.serviceType = message.serviceType;
    event.route = message.smscRoute;
    // Tells the service whether the submitter named a route, as opposed to the route set on
    // message.
    event.submissionNamedRoute = !job.message.smscRoute.empty();
    return accounts::SMSAccountingCallback(event);
}

// Moves `from` to `directory` + its name, never over an existing file; the directory levels are
// made when missing (a reply may choose another route's directory).
int MoveInto(const std::string& from, const std::string& directory) {
    const std::string to = directory + FileName(from);
    int error = platform::MoveFileNoReplace(from, to);
    // ENOENT is taken as a missing target directory, which is created before the move is tried
    // once more; other errors are returned as they are.
    if (error == ENOENT && platform::CreateDirectories(directory)) {
        error = platform::MoveFileNoReplace(from, to);
    }
    return error;
}

}  // namespace

bool NotifiesAccounting(const SubmissionToQueue& job) {
    const std::string& account = job.message.submitUser;
    // Requires a gateway job that is outbound, from a named non-system account, and a service that
    // wants SMSSend notices.
    return job.inGateway && !job.inbound && !account.empty() &&
           !accounts::IsLocalSystemAccount(account) &&
           accounts::AccountingNotifies(accounts::kAccountingSend);
}

std::optional<std::vector<QueuedFile>> ReleaseHeldFiles(const SubmissionToQueue& job,
                                                        const SmsMessage& message,
                                                        const std::string& directory,
                                                        unsigned long accountQueued,
                                                        const std::vector<std::string>& held) {
    const auto settings = Settings();
    std::vector<QueuedFile> released;
    size_t next = 0;
    for (; next < held.size(); ++next) {
        const std::string& path = held[next];
        const std::string messageId = BaseName(path);
        const AccountingChanges changes =
            ChangesFromNotification(NotifyAccounting(job, message, messageId));
        SmsMessage changed = message;
        // The reply's single recipient slot is index 0; changed is used only for the recipient
        // reported back.
        ApplyChanges(changes, 0, changed);
        std::string target = directory;
        // The route is followed only when it is set, is not the invalid marker and differs from
        // the current one; if GetQueueDirectory yields nothing, the file stays bound for
        // directory.
        if (changes.route && *changes.route != kInvalidRouteMarker &&
            *changes.route != message.smscRoute) {
            const std::string account = settings->separateUserQueues ? message.submitUser : "";
            if (const auto routed = GetQueueDirectory(*changes.route, account, accountQueued,
                                                      job.delay ? &*job.delay : nullptr)) {
                target = *routed;
            }
        }
        int error = 0;
        // With changes, a new file is written into target under the same name, and the held one is
        // deleted only after that succeeds; an unreadable held file reports EIO. A set route also
        // counts as a change, so its key is written into the file.
        if (changes.Any()) {
            const auto text = platform::ReadWholeFile(path);
            error = text ? CreateNewSegmentFile(target, FileName(path),
                                                RewriteQueueText(*text, changes))
                         : EIO;
            if (error == 0) {
                unlink(path.c_str());
            }
        } else {
            error = MoveInto(path, target);
        }
        if (error != 0) {
            DebugLogF(kSource, "Error %d putting %s in place; the message for %s is not queued",
                      error, messageId.c_str(), message.recipient.c_str());
            break;
        }
        // Recorded at its final path so that a later failure can delete it.
        released.push_back({messageId, changed.recipient, target + FileName(path)});
    }
    if (next == held.size()) {
        return released;
    }
    // On rollback, files already placed are deleted where they now are, followed by the failing
    // file and every later held one, so the recipient ends with none queued.
    for (const QueuedFile& file : released) {
        unlink(file.path.c_str());
    }
    for (; next < held.size(); ++next) {
        unlink(held[next].c_str());
    }
    return std::nullopt;
}

}  // namespace msgrelay::submission
