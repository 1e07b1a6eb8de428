// The account gates every submission path passes before it queues a message, and the charge it
// makes after queuing. This is the interface of the HTTP submission, the SMPP server and the PAP
// gateway:
//
//     AccountAdmission admission = AccountAdmission::Check({account, recipients, segments,
//                                                           preAuthorise});
//     if (!admission.Admitted()) { answer admission.ErrorText(); queue nothing; }
//     ... write the queue files ...
//     admission.RecordAllQueued();   // or RecordQueued(files written per recipient)
//
// The gates, in order, stopping at the first that refuses:
//   1. the message quota, for recipients x segments messages (nothing counted yet);
//   2. the accounting service's pre-authorisation, when the caller supplies one; it may refuse,
//      and may set a charge per recipient;
//   3. the credit balance, which must cover the charge: segments x the sum over recipients of
//      the recipient's charge (the accounting service's, else one credit);
//   4. the account's outbound queue limit.
// A submission that names no account, and the reserved account "localsystem", pass every gate
// and are never charged. Credits and quota are charged only for messages that were queued: by
// RecordQueued, never by Check. A check and the later charge are not atomic together, so
// concurrent submissions of one account can pass a gate that their sum would fail; each charge
// itself is never lost.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/user_cache.h"

namespace msgrelay::accounts {

// The accounting service's answer to a pre-authorisation.
struct PreAuthorisation {
    bool allowed = true;
    std::string errorText;  // why it refused
    // Per recipient, in request order, the charge per segment in the decimal credit form
    // ("1.5"); an empty or missing entry takes the default charge of one credit.
    std::vector<std::string> recipientCharges;
    // Per recipient, in request order, the route the service chose ("" or missing: none).
    std::vector<std::string> recipientRoutes;
    // Why it refused, as an SMPP command status (88 when the service gave no code or could not
    // be asked); an SMPP client gets it as the submission's status.
    uint32_t refusalStatus = 0;
};

struct SubmissionGateRequest {
    std::string_view account;  // empty: the submission names no account
    unsigned recipients = 0;
    unsigned segments = 1;
    // Gate 2, when the accounting service is configured; called only after the quota passed.
    std::function<PreAuthorisation()> preAuthorise;
};

enum class GateRefusal { kNone, kQuota, kAccounting, kCredit, kQueueLimit };

class AccountAdmission {
public:
    // Runs the gates for one message. Holds a reference on the account's cache entry (created
    // when missing) for as long as the admission lives.
    static AccountAdmission Check(const SubmissionGateRequest& request);

    bool Admitted() const { return refusal_ == GateRefusal::kNone; }
    GateRefusal Refusal() const { return refusal_; }
    // The refusing gate's text, for the submitter.
    const std::string& ErrorText() const { return errorText_; }
    // The accounting service's SMPP command status when it refused (kAccounting), else 0.
    uint32_t AccountingStatus() const { return accountingStatus_; }

    // What one segment to recipient `index` costs, and the whole message, in milli-credits.
    int64_t RecipientCharge(size_t index) const;
    // The route the accounting service chose for recipient `index`, "" when it chose none.
    std::string_view RecipientRoute(size_t index) const {
        return index < routes_.size() ? std::string_view(routes_[index]) : std::string_view();
    }
    int64_t TotalCharge() const;

    // The account's cache entry; null when no account is named or none could be allocated.
    UserCacheEntry* Entry() const { return entry_.Get(); }

    // Charges the credits and counts the quota of the files written: `filesPerRecipient[i]`
    // segment files for recipient i. Does nothing for a refused admission, no account or
    // "localsystem".
    void RecordQueued(std::span<const unsigned> filesPerRecipient);
    // Every recipient got every segment.
    void RecordAllQueued();

private:
    bool Exempt() const { return account_.empty() || IsLocalSystemAccount(account_); }

    std::string account_;
    unsigned recipients_ = 0;
    unsigned segments_ = 0;
    std::vector<int64_t> charges_;  // per recipient, per segment
    std::vector<std::string> routes_;  // per recipient, as the accounting service chose
    UserCacheReference entry_;
    GateRefusal refusal_ = GateRefusal::kNone;
    std::string errorText_;
    uint32_t accountingStatus_ = 0;
};

}  // namespace msgrelay::accounts
