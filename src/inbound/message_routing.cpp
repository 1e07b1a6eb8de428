/*
 * Decides, for one loaded inbound message or receipt, whether it goes into a local account's queue
 * or on to two-way processing. RouteInboundMessage builds a two-way flag from MMS notification
 * detection, missing addressing, the duplicate marker and ResolveLocalUser. A message that is not
 * two-way goes through ToAccount, which writes the account's queue file, records the delivery and
 * may queue a second copy through CopyForTwoWay. A receipt bound for two-way processing is first
 * offered to its proposed account's receipt URL by ToReceiptUrl, whose HTTP outcome is mapped onto
 * a MessageOutcome.
 */
#include "inbound/message_routing.h"

#include <ctime>

#include "core/settings.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "inbound/account_delivery.h"
#include "inbound/command_values.h"
#include "inbound/http_command.h"
#include "inbound/inbound_directory.h"
#include "inbound/inbound_file.h"
#include "inbound/local_users.h"
#include "inbound/process_inbound.h"
#include "inbound/sar_segments.h"
#include "inbound/setting_keys.h"
#include "store/queue_create.h"
#include "store/retry_settings.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

constexpr uint16_t kMmsNotificationPort = 2948;
// Length limit passed to SmsIniString when an account's receipt URL is read.
constexpr unsigned kReceiptUrlSize = 2048;

// Both conditions must hold: ScanUdh reads the destination port from the hex user data header, and
// the port alone is not enough unless the modem's route has ReceiveMMS set true.
bool IsMmsNotification(const SmsMessage& message) {
    return ScanUdh(message.udh).destinationPort == kMmsNotificationPort &&
           IsTrueSetting(RouteSetting(message.modemName, InboundKey("ReceiveMMS")));
}

// The second copy of an account's message, for two-way processing.
void CopyForTwoWay(const SmsMessage& message, const char* label, std::string_view account) {
    DebugLogF("Debug", "Duplicating message (%s) %.*s", label, static_cast<int>(account.size()),
              account.data());
    // The copy keeps every field of the message but drops the account and carries the duplicate
    // marker, so it is not delivered to the account a second time.
    InboundFileFields copy = FieldsOfMessage(message);
    copy.routeToLocalUser.clear();
    copy.duplicateFor2Way = true;
    // A waiting-file count of 0 is passed here, unlike ProcessInboundSMS, which passes the current
    // sum of both inbound queue counters.
    const std::string directory = InboundDirectoryForNewFile(0, std::time(nullptr));
    std::string path;
    // Only a stored copy is counted in the inbound queue size and wakes the message threads; a
    // failure is only logged, and the account delivery still stands.
    if (CreateQueueFile(directory, "in", FormatInboundFile(copy), &path)) {
        CountEvent(kSmsInQSizeCounter);
        WakeInboundThreads(InboundKind::kMessage);
    } else {
        DebugLogF("ThreadProcessInboundSMS", "Two-way copy of %s not stored",
                  message.sender.c_str());
    }
}

// The message is written as an "SMS" queue file for the account; if that file cannot be created,
// kRetry is returned with the error text and nothing is recorded.
MessageOutcome ToAccount(const SmsMessage& message, const std::string& account, bool receipt) {
    InboundFileFields fields = FieldsOfMessage(message);
    fields.routeToLocalUser = account;
    fields.duplicateFor2Way = false;
    const auto path = QueueForAccount(account, FormatInboundFile(fields, "SMS"));
    if (!path) {
        return {MessageResult::kRetry, "Account queue file cannot be created"};
    }
    // RecordAccountDelivery gets a copy with localUser set to the account, leaving the caller's
    // message unchanged.
    SmsMessage delivered = message;
    delivered.localUser = account;
    RecordAccountDelivery(account, delivered, *path);
    // A message that is already the two-way copy is never duplicated again, so copies cannot
    // multiply; the debug label is "d" for a receipt and "c" for a message.
    if (!message.duplicateForTwoWay &&
        IsTrueSetting(GatewaySetting(InboundKey("DuplicateUserMessagesFor2Way")))) {
        CopyForTwoWay(message, receipt ? "d" : "c", account);
    }
    return {MessageResult::kHandled, {}};
}

// The URL's placeholders are filled from the message and from its inbound file's name and
// modification time, then requested through the worker's connection. A handled request finishes
// the receipt, no answer maps to kRetryNoLimit, and any other status maps to kRetry, each carrying
// the command's error.
MessageOutcome ToReceiptUrl(const SmsMessage& message, const std::string& url,
                            const InboundFileRef& file, const TwoWaySettings& settings,
                            TwoWayWorker& worker) {
    const std::string request =
        CommandForUrl(url, ValuesOfMessage(message, file.name, file.modified));
    DebugLogF("ThreadProcessInboundSMS", "Receipt for %s to %s", message.localUser.c_str(),
              request.c_str());
    const CommandOutcome outcome =
        RunHttpCommand(request, false, settings.proxy, {}, worker.connection);
    switch (outcome.status) {
        case CommandStatus::kHandled:
            return {MessageResult::kHandled, {}};
        case CommandStatus::kNoAnswer:
            return {MessageResult::kRetryNoLimit, outcome.error};
        default:
            return {MessageResult::kRetry, outcome.error};
    }
}

}  // namespace

// An empty account returns an empty URL without reading the settings, so a receipt with no
// proposed account goes straight to two-way processing.
std::string ReceiptUrlOf(std::string_view account) {
    if (account.empty()) {
        return {};
    }
    return SmsIniString(kReceiptUrlSection, account, {}, kReceiptUrlSize);
}

MessageOutcome RouteInboundMessage(SmsMessage& message, const InboundFileRef& file,
                                   const TwoWaySettings& settings, TwoWayWorker& worker) {
    // These two dcs values are reset to 0 on the caller's message before anything else reads it.
    if (message.dcs == 0x11 || message.dcs == 0xF1) {
        message.dcs = 0;
    }
    const bool receipt = (message.flags & kSmsIsReceipt) != 0;
    // The proposed account is kept apart from `account`, which ResolveLocalUser fills only when it
    // resolves.
    const std::string proposed = message.localUser;
    std::string account;
    // The checks short-circuit in this order, so ResolveLocalUser runs only when all earlier ones
    // are false, and a resolved name equal to kTwoWayAccount still counts as two-way. Example: a
    // message with a recipient, no duplicate flag and not an MMS notification, which resolves to
    // an ordinary account, goes to ToAccount.
    const bool twoWay = IsMmsNotification(message) ||
                        (message.recipient.empty() && proposed.empty()) ||
                        message.duplicateForTwoWay ||
                        !ResolveLocalUser(message.recipient, message.serviceType, proposed,
                                          &account) ||
                        account == kTwoWayAccount;
    if (!twoWay) {
        return ToAccount(message, account, receipt);
    }
    // Only an original receipt whose proposed account has a receipt URL goes to that URL; the
    // two-way copy of a receipt, or a receipt without a URL, falls through to ProcessTwoWay.
    if (receipt && !message.duplicateForTwoWay) {
        if (const std::string url = ReceiptUrlOf(proposed); !url.empty()) {
            return ToReceiptUrl(message, url, file, settings, worker);
        }
    }
    return ProcessTwoWay(message, file, settings, worker);
}

}  // namespace msgrelay::inbound
