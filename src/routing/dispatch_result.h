// What a route thread does with a queue file once the SMSC has answered: the counters, the
// activity log line, the retry bookkeeping or the error queue, and the deletion.
//
// A file is deleted only after everything that depends on it was written: the activity line
// (and, for a message given up, its error-queue copy). When the copy cannot be written the
// message is not lost: the failure is recorded in the file and it stays queued.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/retry_decision.h"
#include "store/sms_message.h"

namespace msgrelay::routing {

// The names a route thread answers to.
struct RouteIdentity {
    std::string routeId;      // the ModemN value
    std::string routeName;    // its RouteName ("" when none)
    std::string displayName;  // RouteName, else the id: shown in the activity log
    std::string primaryId;    // for a backup route: the primary's id when it is a listed route
    std::string primaryName;  // and the primary's RouteName (or the BackupForRoute value)

    // True when `name` (an explicit route of a message) is one of the four names.
    bool Names(std::string_view name) const;
};

// A claimed queue file and its loaded message.
struct QueuedMessage {
    platform::FileClaim claim;
    std::string name;  // relative to the queue directory ("file.req" or "dir/file.req")
    SmsMessage message;
};

// The gateway's id of a queued message: the file name without directory and extension.
std::string GatewayMessageId(std::string_view name);

// True for the files of MMS notifications, which the outbound message count leaves out.
bool IsMmsNotificationFile(std::string_view name);

// The error text of a link result: the library's text, "ERROR" when it has none.
std::string LinkErrorText(int result);

// The limits a failed submission is judged by; a route thread reloads them now and then.
struct FailurePolicy {
    RejectCodeList rejectCodes;
    int64_t retryMaxAttempts = 20;
    // The result is an SMPP command status: throttling and the statuses that blame the message
    // itself steer the decision. Off for links whose results are their own codes (UCP), where
    // only the reject list, the age and the attempt count decide.
    bool smppStatusRules = true;
};

enum class FailureOutcome {
    kRetry,      // [ErrorDetail] rewritten, the file stays queued
    kGivenUp,    // copied to the error queue and deleted
    kUnchanged,  // a link result while the gateway stops: the file stays queued as it was
};

// Success: counters, the "OK -- route" line with the SMSC's message id, then the file is deleted
// and its route cache entry dropped.
void HandleSendSuccess(QueuedMessage& queued, const RouteIdentity& route,
                       std::string_view smscMessageId);

// Failure with the library's result and its error text: given up when the reject list has the
// result, the file is older than RetryMaxAge, or (not a throttling result) the retries are used
// up or the result blames the message itself; retried otherwise. A link result (-1, -2, -3)
// while the gateway stops leaves the file unchanged.
FailureOutcome HandleSendFailure(QueuedMessage& queued, const RouteIdentity& route, int result,
                                 std::string_view errorText, const FailurePolicy& policy,
                                 std::time_t now);

// The give-up part of HandleSendFailure without its alert: the "<error> -- <route>" line, the
// error queue copy, the deletion and the failure counters. For the other segments of a long
// message sent as one submission, which share their message's fate. False when the copy could
// not be written (the failure is recorded in the file, which stays queued).
bool GiveUpQueued(QueuedMessage& queued, const RouteIdentity& route, std::string_view errorText);

// No route can take the message: logged with the route "SYSTEM", copied to the error queue and
// deleted.
void RejectNoRoute(QueuedMessage& queued);

// A claimed file that can never be sent (`reason`, see queue_file_check.h): the line
// "<reason> -- SYSTEM" in the activity log, then the file leaves the queue for the error queue
// with the reason in its [ErrorDetail] (appended without reading it when `readable` is false),
// counted as failed. A file that cannot be moved is remembered and skipped from then on.
void RefuseUnsendable(QueuedMessage& queued, std::string_view reason, bool readable);

// "Retry Pending - <error> -- <route>" for one attempt of a message.
void LogRetryPending(const QueuedMessage& queued, const RouteIdentity& route,
                     std::string_view errorText);

}  // namespace msgrelay::routing
