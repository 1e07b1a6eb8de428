#include "routing/dispatch_result.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "accounts/accounting_callback.h"
#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "inbound/local_receipts.h"
#include "platform/event_sink.h"
#include "routing/route_cache.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "store/activity_log.h"
#include "store/error_queue.h"
#include "store/queue_file_check.h"
#include "store/retry_error_detail.h"
#include "store/retry_schedule.h"
#include "store/retry_settings.h"
#include "store/route_counters.h"
#include "store/settled_files.h"
#include "store/stat_counters.h"

namespace msgrelay::routing {
namespace {

constexpr std::string_view kNoRouteText = "Error:  No SMSC defined to route message";
constexpr std::string_view kSystemRoute = "SYSTEM";
constexpr int64_t kNoRouteErrorCode = 11;  // the error a receipt of an unroutable message carries

std::string_view BaseName(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

OutboundLogEntry LogEntryFor(const QueuedMessage& queued, std::string result,
                             std::string_view routeDisplayName) {
    const SmsMessage& m = queued.message;
    OutboundLogEntry entry;
    entry.messageId = GatewayMessageId(queued.name);
    entry.submittedBy = m.submittedBy;
    entry.recipient = m.recipient;
    entry.result = std::move(result);
    entry.submitUser = m.submitUser;
    entry.routeName = std::string(routeDisplayName);
    entry.sender = m.sender;
    entry.content.binary = m.binary;
    entry.content.pid = m.pid;
    entry.content.dcs = m.dcs;
    entry.content.udh = m.udh;
    entry.content.data = m.data;
    return entry;
}

// The accounting service hears of the attempt as "SMSOut": the message's fields, the SMSC's id
// when it took the message, and the activity log's result ("<status> -- <route>"), which the
// callback splits into the status and the route (with the route's RouteName). When no "SMSOut"
// is sent at all, the question keeps it to one look at the settings record, with no event built
// and no route key read.
void NotifyAccounting(const QueuedMessage& queued, const std::string& statusAndRoute,
                      std::string_view smscMessageId) {
    if (!accounts::AccountingNotifies(accounts::kAccountingOut)) {
        return;
    }
    // The route's RouteName (and the callback's own keys) come from the thread's settings cache
    // rather than from the file each time; nested inside a file's batch this costs nothing.
    const SmsIniBatch batch;
    const SmsMessage& m = queued.message;
    accounts::AccountingEvent event;
    event.account = m.submitUser;
    event.recipient = m.recipient;
    event.submitIp = m.submittedBy;
    event.sender = m.sender;
    event.content = {m.binary, m.pid, m.dcs, m.udh, m.data};
    event.receiptRequested = (m.flags & kSmsReceiptRequested) != 0;
    event.accountInfo = m.acctInfo;
    event.messageId = GatewayMessageId(queued.name);
    event.smscMessageId = std::string(smscMessageId);
    event.receiptMessageId = m.receiptMessageId;
    event.smppOptions = m.smppOptions;
    event.validity = m.validity;
    event.serviceType = m.serviceType;
    event.route = m.smscRoute;
    accounts::AccountingOutboundCallback(std::move(event), statusAndRoute);
}

// A result goes to the outbound log and, for a message of a named account, to that account's
// own log with the result in place of the operation; the accounting service hears of it as
// "SMSOut". Every delivery attempt a route thread settles passes here: sent ("OK -- route"),
// each throttled attempt and each retry ("Retry Pending - <error> -- route"), given up
// ("<error> -- route") and unroutable ("<error> -- SYSTEM"), on the synchronous and the
// windowed paths alike.
void LogResult(const QueuedMessage& queued, std::string result, std::string_view routeDisplayName,
               std::string_view smscMessageId = {}) {
    OutboundLogEntry entry = LogEntryFor(queued, std::move(result), routeDisplayName);
    entry.smscMsgId = std::string(smscMessageId);
    LogOutbound(entry);
    UserLogEntry user;
    user.user = entry.submitUser;
    user.operation = entry.result;
    user.recipient = entry.recipient;
    user.submitter = entry.submittedBy;
    user.messageId = entry.messageId;
    user.sender = entry.sender;
    user.content = std::move(entry.content);
    LogUser(user);
    NotifyAccounting(queued, entry.result, smscMessageId);
}

void CountLeftQueue(const QueuedMessage& queued) {
    if (!IsMmsNotificationFile(queued.name)) {
        UncountEvent(kSmsQSizeCounter);
    }
}

// Deletes the file of a message the gateway is done with. One that will not go (its directory
// is read-only, immutable or another account's) is remembered, so that it is never sent again,
// and reported once by an alert.
void FinishQueued(QueuedMessage& queued, std::string_view outcome) {
    RouteCacheRemove(queued.name);
    const std::string path = queued.claim.Path();
    if (RemoveFinishedQueueFile(queued.claim, outcome) == FinishResult::kRemembered) {
        char alert[1024];
        std::snprintf(alert, sizeof alert,
                      "Queue file %s was %.*s but cannot be deleted; it will not be sent again",
                      path.c_str(), static_cast<int>(outcome.size()), outcome.data());
        ReportEventAlert(platform::kEventError, alert);
    }
}

// Copies the message to the error queue and deletes it. When the copy cannot be written the
// file stays queued with the failure recorded, so the message is neither lost nor resent at
// once. True when the file is done with.
bool MoveToErrorQueue(QueuedMessage& queued, std::string_view errorText, std::string_view route) {
    const ErrorCopyResult copy = CopyToErrorQueue(queued.claim.Fd(), queued.claim.Path());
    if (copy == ErrorCopyResult::kFailed) {
        DebugLogF("MoveToErrorQueue", "Error queue copy of %s failed, the file stays queued",
                  queued.claim.Path().c_str());
        RecordFailedAttempt(queued.claim.Fd(), queued.message.retryCount + 1, errorText, route);
        queued.claim.Release();
        return false;
    }
    FinishQueued(queued, "given up");
    return true;
}

// What a receipt the gateway writes for the submitter needs of the queue file, taken while
// the file is still there.
struct ReceiptSource {
    bool wanted = false;
    std::string messageId;
    int64_t submittedAt = 0;
};

ReceiptSource ReceiptSourceOf(const QueuedMessage& queued, uint32_t flags) {
    ReceiptSource source;
    source.wanted = (queued.message.flags & flags) != 0;
    if (source.wanted) {
        source.messageId = GatewayMessageId(queued.name);
        source.submittedAt = platform::FileCreationTime(queued.claim.Path()).value_or(0);
    }
    return source;
}

}  // namespace

bool RouteIdentity::Names(std::string_view name) const {
    if (name.empty()) {
        return false;
    }
    for (const std::string* own : {&routeName, &routeId, &primaryId, &primaryName}) {
        if (!own->empty() && SameRouteId(*own, name)) {
            return true;
        }
    }
    return false;
}

std::string GatewayMessageId(std::string_view name) {
    std::string_view base = BaseName(name);
    const size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        base = base.substr(0, dot);
    }
    return std::string(base);
}

bool IsMmsNotificationFile(std::string_view name) {
    return route_text::StartsWithNoCase(BaseName(name), "MMSQ__") ||
           route_text::StartsWithNoCase(name, "MMSQ__");
}

std::string LinkErrorText(int result) {
    const SmppApi& api = GetSmppApi();
    const char* text = api.errorText ? api.errorText(result) : nullptr;
    return text && *text ? std::string(text) : std::string("ERROR");
}

void HandleSendSuccess(QueuedMessage& queued, const RouteIdentity& route,
                       std::string_view smscMessageId) {
    LogResult(queued, "OK -- " + route.routeId, route.displayName, smscMessageId);
    CountEvent(kSmsSentCounter);
    CountRouteEvent(route.routeId, kRouteSent);
    CountLeftQueue(queued);
    // The submitter asked for a receipt and the route reports the SMSC's acceptance as one.
    const ReceiptSource receipt = ReceiptSourceOf(queued, kSmsReceiptRequested);
    const bool enroute =
        receipt.wanted &&
        IsTrueSetting(RouteSetting(route.routeId, RoutingKey("DeliveryReportEnroute")));
    const SmsMessage message = enroute ? queued.message : SmsMessage{};
    FinishQueued(queued, "sent");
    if (enroute) {
        inbound::LocalReceiptEnroute(message, receipt.messageId, receipt.submittedAt,
                                     route.routeId, 0);
    }
}

FailureOutcome HandleSendFailure(QueuedMessage& queued, const RouteIdentity& route, int result,
                                 std::string_view errorText, const FailurePolicy& policy,
                                 std::time_t now) {
    const std::string error(errorText);
    if (Settings()->debug) {
        DebugLogF("ThreadProcessModem", "Error:  %s", error.c_str());
    }
    // The link went with the stop (ended in order, or cut because the SMSC stopped answering):
    // the SMSC may or may not have the message. The file stays queued exactly as it was, as
    // after a crash, so the next start sends it again with no attempt counted against it.
    const bool linkResult = result == PDULINK_NO_CONNECTION || result == PDULINK_LINK_LOST ||
                            result == PDULINK_NO_RESPONSE;
    if (linkResult && ShutdownRequested()) {
        DebugLogF("ThreadProcessModem", "%s stays queued unchanged, the gateway is stopping",
                  queued.name.c_str());
        queued.claim.Release();
        return FailureOutcome::kUnchanged;
    }
    const uint32_t retryCount = queued.message.retryCount;
    const bool tooOld = IsTooOld(queued.claim.Fd(), route.routeId, now);
    const bool giveUp =
        policy.smppStatusRules
            ? ShouldGiveUp(result, retryCount, tooOld, policy.rejectCodes, policy.retryMaxAttempts)
            : policy.rejectCodes.Matches(result) || tooOld ||
                  static_cast<int64_t>(retryCount) >= policy.retryMaxAttempts;
    if (giveUp) {
        char alert[1024];
        std::snprintf(alert, sizeof alert, "SMS message could not be sent to %s (%s), %s",
                      queued.message.recipient.c_str(), route.routeId.c_str(), error.c_str());
        DebugLog("ThreadProcessModem", alert);
        ReportEventAlert(platform::kEventWarning, alert);
        const ReceiptSource receipt =
            ReceiptSourceOf(queued, kSmsReceiptRequested | kSmsNonDelReceiptRequested);
        const SmsMessage message = queued.message;
        if (!GiveUpQueued(queued, route, error)) {
            return FailureOutcome::kRetry;
        }
        if (receipt.wanted) {
            inbound::LocalReceiptFailed(message, receipt.messageId, receipt.submittedAt,
                                        route.routeId, result);
        }
        return FailureOutcome::kGivenUp;
    }
    if (retryCount == 0) {
        CountEvent(kSmsRetryCounter);
        CountRouteEvent(route.routeId, kRouteRetry);
    }
    if (!RecordFailedAttempt(queued.claim.Fd(), retryCount + 1, error, route.routeId)) {
        DebugLogF("ThreadProcessModem", "Could not record the failure in %s", queued.name.c_str());
    }
    LogRetryPending(queued, route, error);
    queued.claim.Release();
    return FailureOutcome::kRetry;
}

bool GiveUpQueued(QueuedMessage& queued, const RouteIdentity& route, std::string_view errorText) {
    LogResult(queued, std::string(errorText) + " -- " + route.routeId, route.displayName);
    if (!MoveToErrorQueue(queued, errorText, route.routeId)) {
        return false;
    }
    CountEvent(kSmsFailedCounter);
    CountRouteEvent(route.routeId, kRouteFailed);
    CountLeftQueue(queued);
    return true;
}

void RejectNoRoute(QueuedMessage& queued) {
    const std::string status = std::string(kNoRouteText) + " -- " + std::string(kSystemRoute);
    LogResult(queued, status, kSystemRoute);
    char alert[1024];
    std::snprintf(alert, sizeof alert, "SMS message could not be sent to %s, %s",
                  queued.message.recipient.c_str(), std::string(kNoRouteText).c_str());
    DebugLog("ThreadProcessModem", alert);
    ReportEventAlert(platform::kEventWarning, alert);
    const ReceiptSource receipt =
        ReceiptSourceOf(queued, kSmsReceiptRequested | kSmsNonDelReceiptRequested);
    const SmsMessage message = queued.message;
    if (MoveToErrorQueue(queued, kNoRouteText, kSystemRoute)) {
        CountEvent(kSmsFailedCounter);
        CountLeftQueue(queued);
        if (receipt.wanted) {
            inbound::LocalReceiptFailed(message, receipt.messageId, receipt.submittedAt,
                                        kSystemRoute, kNoRouteErrorCode);
        }
    }
}

void RefuseUnsendable(QueuedMessage& queued, std::string_view reason, bool readable) {
    const std::string path = queued.claim.Path();
    LogOutbound(LogEntryFor(queued, std::string(reason) + " -- " + std::string(kSystemRoute),
                            kSystemRoute));
    RouteCacheRemove(queued.name);
    const uint32_t retryCount = std::min(queued.message.retryCount, kMaxRetryCount);
    int error = 0;
    switch (MoveUnsendableToErrorQueue(queued.claim, retryCount, reason, kSystemRoute, readable,
                                       &error)) {
        case UnsendableMove::kMoved:
            DebugLogF("ThreadProcessModem", "%s: %.*s; moved to the error queue", path.c_str(),
                      static_cast<int>(reason.size()), reason.data());
            break;
        case UnsendableMove::kDeleted:
        case UnsendableMove::kRemembered:
            DebugLogF("ThreadProcessModem", "%s: %.*s; deleted (ErrorQRetainDays is 0)",
                      path.c_str(), static_cast<int>(reason.size()), reason.data());
            break;
        case UnsendableMove::kFailed: {
            char why[512];
            std::snprintf(why, sizeof why, "%.*s, and it cannot be moved to the error queue "
                          "(error %d, %s)", static_cast<int>(reason.size()), reason.data(),
                          error, strerror(error));
            RememberUnprocessable(path, why, "ThreadProcessModem");
            return;  // still queued: not counted as gone
        }
    }
    CountEvent(kSmsFailedCounter);
    CountLeftQueue(queued);
}

void LogRetryPending(const QueuedMessage& queued, const RouteIdentity& route,
                     std::string_view errorText) {
    LogResult(queued, "Retry Pending - " + std::string(errorText) + " -- " + route.routeId,
              route.displayName);
}

}  // namespace msgrelay::routing
