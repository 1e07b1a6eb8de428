/*
 * Stores each received message or receipt once, in a local account's queue, a route's outbound
 * queue or the inbound directory. ProcessInboundSMS copies the receiver's message and extra
 * parameters into InboundFileFields, applies the route's prefix conversions, lets
 * ChooseDestination pick an account or a re-route target, asks the accounting service before
 * re-routing, and writes through StoreOnce. A successful store is counted, may be followed by a
 * two-way copy, and wakes the inbound threads of its kind through the three event pointers that
 * SetInboundWakeEvents publishes. A per-thread counter records every call.
 */
#include "inbound/process_inbound.h"

#include <atomic>
#include <ctime>

#include "accounts/accounting_callback.h"
#include "accounts/accounting_preauth.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "inbound/account_delivery.h"
#include "inbound/extra_parameters.h"
#include "inbound/inbound_directory.h"
#include "inbound/inbound_file.h"
#include "inbound/local_users.h"
#include "inbound/sar_segments.h"
#include "inbound/setting_keys.h"
#include "routing/dispatch_rules.h"
#include "routing/route_list.h"
#include "store/queue_create.h"
#include "store/retry_settings.h"
#include "store/route_counters.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

constexpr std::string_view kSource = "ProcessInboundSMS";
// Length limits for the extra parameters that are read; ResolveReceiptID is read with a limit of
// 3.
constexpr size_t kShortValueMax = 99;
constexpr size_t kReceivedSmscMax = 49;
constexpr size_t kSmppOptionsMax = 499;
constexpr uint16_t kMmsNotificationPort = 2948;
// Re-route target meaning normal route selection; it becomes an empty route name for
// pre-authorisation, the queue directory and the accounting event.
constexpr std::string_view kAnyRoute = "any";

// These are written once through SetInboundWakeEvents and read by any thread that stores or copies
// a message; the atomic pointers let them be read without a lock.
std::atomic<platform::AutoResetEvent*> inboundWake{nullptr};
std::atomic<platform::AutoResetEvent*> receiptWake{nullptr};
std::atomic<platform::AutoResetEvent*> unresolvedReceiptWake{nullptr};

// Per thread, so a route thread can compare the value before and after a library call; it is
// incremented even when nothing is stored.
thread_local uint64_t messagesOnThisThread = 0;

// An SMPP option is kept only when [SMPPOptions] names it.
bool IsConfiguredSmppOption(std::string_view name) {
    // Any non-empty value under the option's name in [SMPPOptions] selects it.
    return !SmsIniString("SMPPOptions", name).empty();
}

// The files waiting in the inbound tree, as the queue-size counters hold them. They are read
// for every stored message, so from memory, not from their files.
uint64_t WaitingInboundFiles() {
    return QueueSizeNow(kSmsInQSizeCounter) + QueueSizeNow(kSmsRcptQSizeCounter);
}

// Chooses between the receipt and message duplicate settings: only a receipt flag together with a
// non-empty receipt id counts.
bool IsReceiptWithId(const InboundFileFields& f) {
    return (f.flags & kSmsIsReceipt) != 0 && !f.receiptMessageId.empty();
}

// Where the message goes, as the route's settings and the proposed account decide.
struct Destination {
    std::string account;  // a local account that receives messages
    std::string reRoute;  // a route, or "any"; empty: no re-routing
};

// The proposed account comes from RouteToLocalUser, else from the route's RouteLocal, and
// ReRouteReceived is read only when neither names one. A true value turns into "any"; any other
// non-empty value is taken as a route name. Example: route R with no RouteLocal and
// ReRouteReceived=Yes gives reRoute "any" and no account.
Destination ChooseDestination(const InboundSms& message, InboundFileFields& fields,
                              bool resolveReceiptId) {
    Destination destination;
    if (resolveReceiptId) {
        return destination;  // resolved first (receipt threads), routed once its message is known
    }
    std::string proposed = fields.routeToLocalUser;
    if (!message.route.empty() && proposed.empty()) {
        proposed = RouteKey(message.route, InboundKey("RouteLocal"));
        if (proposed.empty()) {
            destination.reRoute = RouteKey(message.route, InboundKey("ReRouteReceived"));
            if (IsTrueSetting(destination.reRoute)) {
                destination.reRoute = std::string(kAnyRoute);
            }
        }
    }
    if (!proposed.empty()) {
        // The proposed name is written into the fields even when it does not resolve, so the
        // inbound file still carries it.
        fields.routeToLocalUser = proposed;
        std::string account;
        const bool mmsNotification =
            ScanUdh(fields.udh).destinationPort == kMmsNotificationPort &&
            IsTrueSetting(RouteSetting(message.route, InboundKey("ReceiveMMS")));
        if (!mmsNotification &&  // MMS notifications go to MMS retrieval, never to an account
            ResolveLocalUser(fields.recipient, fields.serviceType, proposed, &account) &&
            account != kTwoWayAccount) {
            destination.account = account;
            fields.routeToLocalUser = account;
        }
    }
    if (!destination.account.empty()) {
        destination.reRoute.clear();
    }
    return destination;
}

accounts::AccountingContent ContentOf(const InboundFileFields& f) {
    return {f.binary, f.pid, f.dcs, f.udh, f.data};
}

// Re-routing: asks the accounting service first; the route its answer chooses replaces the
// wanted one. False when the service refused the message.
bool PreAuthoriseReRoute(const InboundFileFields& f, std::string& route) {
    accounts::PreAuthRequest request;
    request.recipients = {f.recipient};
    request.messageCount = 1;
    // For "any" the service gets an empty requested route, so the choice is left to it; the first
    // answer's non-empty route then overwrites the caller's `route`, which is passed by reference.
    request.requestedRoute = route == kAnyRoute ? std::string() : route;
    request.sender = f.sender;
    request.content = ContentOf(f);
    request.smppOptions = f.smppOptions;
    request.serviceType = f.serviceType;
    request.wantRoute = true;
    accounts::PreAuthResult result;
    // Any result other than accepted refuses the message, and ProcessInboundSMS then returns
    // kRefused without storing anything.
    if (accounts::SMSAccountingPreAuth(request, &result) != accounts::kAccountingAccepted) {
        DebugLog(kSource, "Message rejected by Accounting PreAuth");
        return false;
    }
    if (!result.answers.empty() && !result.answers.front().route.empty()) {
        route = result.answers.front().route;
    }
    return true;
}

// The re-routed message as a queue file in the route's outbound queue: a segment of a
// concatenated message under its segment name (so its parts stay together), any other message
// under a unique name.
std::string QueueReRouted(const InboundFileFields& f, const std::string& route) {
    const bool any = route == kAnyRoute;
    // The directory is chosen from today's value of the outbound queue size counter; for "any" no
    // route name is passed.
    const std::optional<std::string> directory = GetQueueDirectory(
        any ? std::string_view{} : route, {}, ReadCounter(StatCounterName(kSmsQSizeCounter)).today);
    if (!directory) {
        DebugLogF(kSource.data(), "Route %s cannot name a queue directory", route.c_str());
        return {};
    }
    InboundFileFields queued = f;
    // The modem name, which holds the receiving route, is cleared; only a named route is pinned by
    // appending an SMSCRoute line after the formatted fields.
    queued.modemName.clear();
    std::string text = FormatInboundFile(queued, "SMS");
    if (!any) {
        text += "SMSCRoute=" + route + "\r\n";
    }
    std::string path;
    const UdhInfo udh = ScanUdh(f.udh);
    // Segment files are named from sender, reference, total and sequence, so for example parts 1
    // to 3 of reference 7 from one sender end up together.
    const bool created =
        udh.IsSegment()
            ? CreateSegmentFile(*directory, f.sender, udh.reference, udh.total, udh.sequence,
                                "req", text, &path)
            : CreateQueueFile(*directory, "req", text, &path);
    if (!created) {
        DebugLogF(kSource.data(), "Re-routed message from %s not stored: no file in %s",
                  f.sender.c_str(), directory->c_str());
        return {};
    }
    DebugLogF("ReRouteReceived", "%s", path.c_str());
    return path;
}

// Reports the re-routed message to the accounting service as a send, using the queue file's name
// as the message id and an empty route for "any".
void NotifyReRouted(const InboundFileFields& f, const std::string& route,
                    const std::string& path) {
    accounts::AccountingEvent event;
    event.type = std::string(accounts::kAccountingSend);
    event.recipient = f.recipient;
    event.sender = f.sender;
    event.content = ContentOf(f);
    event.messageId = MessageIdOfPath(path);
    event.route = route == kAnyRoute ? std::string() : route;
    event.serviceType = f.serviceType;
    event.smppOptions = f.smppOptions;
    accounts::SMSAccountingCallback(event);
}

// One copy of the message in its place: the account's queue, the route's queue or the inbound
// directory. The path written, or empty.
std::string StoreOnce(const InboundSms& message, const InboundFileFields& fields,
                       const Destination& destination, bool resolveReceiptId) {
    // Exactly one branch writes: the account first, then re-routing, then the inbound directory.
    // An account file is recorded as a delivery only after it exists.
    if (!destination.account.empty()) {
        const auto path = QueueForAccount(destination.account, FormatInboundFile(fields, "SMS"));
        if (!path) {
            return {};
        }
        RecordAccountDelivery(destination.account, MessageOfFields(fields), *path);
        return *path;
    }
    if (!destination.reRoute.empty()) {
        const std::string path = QueueReRouted(fields, destination.reRoute);
        // Only a stored re-route is counted, reported and wakes the route threads; an empty path
        // tells the caller nothing was stored.
        if (!path.empty()) {
            CountEvent(kSmsQSizeCounter);
            NotifyReRouted(fields, destination.reRoute, path);
            NotifyRouteThreads();
        }
        return path;
    }
    // The kind picks both the extension and the counter: an unresolved receipt counts in the
    // receipt queue size, every other kind in the inbound one. The directory is chosen from the
    // current total of both counters.
    const InboundKind kind = InboundKindOf(fields.flags, fields.receiptMessageId, resolveReceiptId);
    const std::string directory =
        InboundDirectoryForNewFile(WaitingInboundFiles(), std::time(nullptr));
    std::string path;
    if (!CreateQueueFile(directory, InboundExtension(kind), FormatInboundFile(fields), &path)) {
        DebugLogF(kSource.data(), "Inbound message from %s not stored: no file in %s",
                  message.sender.c_str(), directory.c_str());
        return {};
    }
    CountEvent(kind == InboundKind::kUnresolvedReceipt ? kSmsRcptQSizeCounter : kSmsInQSizeCounter);
    return path;
}

}  // namespace

uint64_t InboundMessagesOnThisThread() {
    return messagesOnThisThread;
}

void SetInboundWakeEvents(platform::AutoResetEvent* inboundEvent,
                          platform::AutoResetEvent* receiptEvent,
                          platform::AutoResetEvent* unresolvedReceiptEvent) {
    // The release stores pair with the acquire load in WakeInboundThreads, so a thread that sees a
    // pointer also sees the event as it was set up before publishing.
    inboundWake.store(inboundEvent, std::memory_order_release);
    receiptWake.store(receiptEvent, std::memory_order_release);
    unresolvedReceiptWake.store(unresolvedReceiptEvent, std::memory_order_release);
}

void WakeInboundThreads(InboundKind kind) {
    // Receipts and unresolved receipts each have their own event, and every other kind wakes the
    // message threads; a null event is skipped.
    std::atomic<platform::AutoResetEvent*>& wake = kind == InboundKind::kReceipt ? receiptWake
                                                   : kind == InboundKind::kUnresolvedReceipt
                                                       ? unresolvedReceiptWake
                                                       : inboundWake;
    if (auto* event = wake.load(std::memory_order_acquire)) {
        event->Set();
    }
}

InboundResult ProcessInboundSMS(const InboundSms& message, std::string& extraParameters) {
    // Counted first, so calls that store nothing are counted too.
    ++messagesOnThisThread;
    InboundFileFields fields;
    fields.modemName = message.route;
    fields.sender = message.sender;
    fields.recipient = message.recipient;
    fields.udh = message.udh;
    fields.data = message.data;
    fields.pid = message.pid;
    fields.dcs = message.dcs;
    fields.scts = message.scts;
    fields.binary = message.binary;
    fields.flags = message.flags;
    fields.receiptMessageId = message.receiptMessageId;
    // A value given by the receiver wins over the extra parameter, and with neither the service
    // type is empty. SMPP options likewise come from the receiver, else from the extra items that
    // [SMPPOptions] names.
    fields.serviceType = message.serviceType.value_or(
        FindExtraParameter(extraParameters, "ServiceType", kShortValueMax).value_or(""));
    fields.smppOptions = message.smppOptions ? *message.smppOptions
                                             : JoinSmppOptionItems(extraParameters, kSmppOptionsMax,
                                                                   IsConfiguredSmppOption);
    fields.routeToLocalUser =
        FindExtraParameter(extraParameters, "RouteToLocalUser", kShortValueMax).value_or("");
    fields.receivedSmsc =
        FindExtraParameter(extraParameters, "ReceivedSMSC", kReceivedSmscMax).value_or("");
    // Only a true value turns on receipt id resolution, and that makes ChooseDestination return no
    // destination at all.
    const bool resolveReceiptId =
        IsTrueSetting(FindExtraParameter(extraParameters, "ResolveReceiptID", 3).value_or(""));

    if (!message.route.empty()) {
        // The batch is held across both RouteKey reads. The addresses are converted before
        // destination and storage use them, so every later step sees the converted numbers.
        const SmsIniBatch batch;
        fields.sender = routing::ApplyPrefixConversion(
            RouteKey(message.route, InboundKey("InSenderPrefixConvert")), fields.sender);
        fields.recipient = routing::ApplyPrefixConversion(
            RouteKey(message.route, InboundKey("InRecipPrefixConvert")), fields.recipient);
    }
    Destination destination = ChooseDestination(message, fields, resolveReceiptId);
    // Pre-authorisation is asked for only when re-routing, and it may replace the route before the
    // message is stored.
    if (!destination.reRoute.empty() && !PreAuthoriseReRoute(fields, destination.reRoute)) {
        return {InboundDisposition::kRefused, {}};
    }

    const std::string path = StoreOnce(message, fields, destination, resolveReceiptId);
    // An empty path returns the default result, kNotStored, so the receiver does not acknowledge;
    // nothing has been counted or woken.
    if (path.empty()) {
        return {};
    }
    if (!destination.reRoute.empty()) {
        // This appended item is how the receiver learns the outbound message id of a re-routed
        // message.
        AppendExtraParameter(extraParameters, "SMSCMsgId", MessageIdOfPath(path));
    }
    CountEvent(kSmsReceivedCounter);
    if (!message.route.empty()) {
        CountRouteEvent(message.route, kRouteReceived);
    }

    // A message an account took may also be wanted by two-way processing: a second copy, as an
    // inbound file marked as the copy.
    const bool receiptWithId = IsReceiptWithId(fields);
    // Only a message that an account took is duplicated, and a receipt with an id uses the receipt
    // setting. The copy goes to the inbound directory through an empty Destination and carries the
    // duplicate marker. If it fails, that is only logged, and the call still returns kStored with
    // the first path.
    if (!destination.account.empty() &&
        IsTrueSetting(GatewaySetting(receiptWithId ? InboundKey("DuplicateUserReceiptsFor2Way")
                                                   : InboundKey("DuplicateUserMessagesFor2Way")))) {
        DebugLogF("Debug", "Duplicating message receipt (a) %s", destination.account.c_str());
        InboundFileFields copy = fields;
        copy.routeToLocalUser.clear();
        copy.duplicateFor2Way = true;
        if (StoreOnce(message, copy, {}, false).empty()) {
            DebugLogF(kSource.data(), "Two-way copy of the message from %s not stored",
                      fields.sender.c_str());
        }
    }
    // Wakes the threads of the kind computed from the stored fields, even when the file went to an
    // account or to an outbound queue.
    WakeInboundThreads(InboundKindOf(fields.flags, fields.receiptMessageId, resolveReceiptId));
    return {InboundDisposition::kStored, path};
}

}  // namespace msgrelay::inbound
