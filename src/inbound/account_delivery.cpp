/*
 * Stores a message in a local account's queue and then records that delivery. QueueForAccount
 * looks up the account's queue directory and creates a .req file there holding the given text,
 * returning the file's path. RecordAccountDelivery takes that path back, derives the message id
 * from the file name, and writes the same delivery to the account's log, the outbound activity log
 * and the accounting callback.
 */
#include "inbound/account_delivery.h"

#include "accounts/accounting_callback.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "store/activity_log.h"
#include "store/queue_create.h"

namespace msgrelay::inbound {

// Drops everything up to the last slash, then everything from the last dot of the remaining name:
// "/q/alice/0042.req" gives "0042", "a.b.req" gives "a.b", and a name without a dot is kept whole.
std::string MessageIdOfPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::optional<std::string> QueueForAccount(std::string_view account, std::string_view fileText) {
    // Both failure paths log and return nullopt, so only the log tells a missing directory from a
    // file that could not be created.
    const std::optional<std::string> directory = UserQueueDirectory(account);
    if (!directory) {
        DebugLogF("ProcessInboundSMS", "Account %.*s has no usable queue directory",
                  static_cast<int>(account.size()), account.data());
        return std::nullopt;
    }
    std::string path;
    // CreateQueueFile is handed `path` to fill; on success that path is what the caller later
    // passes to RecordAccountDelivery.
    if (!CreateQueueFile(*directory, "req", fileText, &path)) {
        DebugLogF("ProcessInboundSMS", "Message for account %.*s not stored: no file in %s",
                  static_cast<int>(account.size()), account.data(), directory->c_str());
        return std::nullopt;
    }
    return path;
}

void RecordAccountDelivery(std::string_view account, const SmsMessage& message,
                           const std::string& path) {
    // One id, taken from the file name, ties the user log, the outbound log and the accounting
    // event to the same queued file.
    const std::string messageId = MessageIdOfPath(path);
    const LogContent content{message.binary, message.pid, message.dcs, message.udh, message.data};
    // The same result text goes to both the outbound log and the accounting callback.
    const std::string result = "OK -- LocalUser:" + std::string(account);

    UserLogEntry user;
    user.user = std::string(account);
    user.operation = "SMSReceive";
    user.recipient = message.recipient;
    // The message's sender fills both the submitter and the sender of the account's log entry.
    user.submitter = message.sender;
    user.messageId = messageId;
    user.sender = message.sender;
    user.content = content;
    LogUser(user);

    OutboundLogEntry out;
    out.messageId = messageId;
    out.submittedBy = message.sender;
    out.recipient = message.recipient;
    out.result = result;
    out.submitUser = std::string(account);
    out.sender = message.sender;
    out.content = content;
    LogOutbound(out);

    accounts::AccountingEvent event;
    event.account = std::string(account);
    event.recipient = message.recipient;
    event.sender = message.sender;
    // The accounting event builds its own content from the same message fields as the LogContent
    // above.
    event.content = {message.binary, message.pid, message.dcs, message.udh, message.data};
    event.messageId = messageId;
    event.receiptMessageId = message.receiptMessageId;
    event.serviceType = message.serviceType;
    event.smppOptions = message.smppOptions;
    // The event is moved into the callback; it is not used after this line.
    accounts::AccountingOutboundCallback(std::move(event), result);
}

}  // namespace msgrelay::inbound
