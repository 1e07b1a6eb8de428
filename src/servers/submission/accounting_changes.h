// What the accounting service may change in a message it is told about, with
// SMSAccountingAllowChanges: its pre-authorisation reply may rewrite each recipient, the
// sender, service type, validity and SMPP options before anything is queued; its reply to the
// "SMSSend" notification of a queue file may rewrite that file's recipient, sender, service
// type, validity and options, and choose its route. Pure functions over plain data; the
// queueing applies them (queue_submission.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounting_callback.h"
#include "accounts/accounting_preauth.h"
#include "store/sms_message.h"

namespace msgrelay::submission {

struct AccountingChanges {
    // Per recipient asked about, in order: its new address (nullopt: unchanged).
    std::vector<std::optional<std::string>> recipients;
    std::optional<std::string> sender;
    std::optional<std::string> serviceType;
    std::optional<std::string> validity;
    std::optional<std::string> smppOptions;  // the whole option string after the changes
    std::optional<std::string> route;        // "SMSSend" only: a valid route or "~~invalid~~"

    bool Any() const;
};

// The changes a pre-authorisation of `recipientCount` recipients brought (`originalOptions` is
// the option string it was asked with). One request per recipient gives each its own "To=";
// one request for all of them asked with the recipients joined by ",", so its "To=" must list
// as many, in order, or it is not applied (the charges and routes are per recipient asked).
AccountingChanges ChangesFromPreAuth(const accounts::PreAuthResult& result, size_t recipientCount,
                                     std::string_view originalOptions);

// The changes the reply to one file's "SMSSend" notification brought.
AccountingChanges ChangesFromNotification(const accounts::AccountingOutcome& outcome);

// Applies the message-wide changes (and recipient `index`'s new address) to `message`.
void ApplyChanges(const AccountingChanges& changes, size_t index, SmsMessage& message);

// The text of a queue file with the changed keys rewritten: each changed key's line replaced
// (PhoneNumber, Sender, ServiceType, Validity, SMPPOptions, SMSCRoute), or added at the end when
// the file had none; every other line as it was.
std::string RewriteQueueText(std::string_view text, const AccountingChanges& changes);

}  // namespace msgrelay::submission
