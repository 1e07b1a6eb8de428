/*
 * Admits one submission by checking, in order, the account's quota, an optional accounting
 * pre-authorisation, its credit, and its outbound queue limit, stopping at the first refusal.
 * After queuing, it debits credit and counts quota for the files actually queued. Check keeps a
 * user-cache reference so that the gates and the later charge work on the same cached files. Each
 * recipient's charge starts at kDefaultMessageCharge, and the pre-authorisation answer may replace
 * it.
 */
#include "accounts/account_gates.h"

#include <algorithm>
#include <limits>

#include "accounts/credit_amounts.h"
#include "accounts/queue_limits.h"
#include "accounts/user_credit.h"
#include "accounts/user_quota.h"
#include "core/ini.h"

namespace msgrelay::accounts {
namespace {

// Clamps to the uint32_t maximum; for example, 2^33 files counts as 4294967295 messages.
uint32_t MessageCount(uint64_t files) {
    return static_cast<uint32_t>(std::min<uint64_t>(files, std::numeric_limits<uint32_t>::max()));
}

// Builds addition out of SubtractCredits, as `a` minus the negation of `b`, so it keeps whatever
// bounds SubtractCredits keeps.
int64_t AddCharges(int64_t a, int64_t b) {
    return SubtractCredits(a, SubtractCredits(0, b));
}

// Saturates instead of wrapping when `times` does not fit in int64_t or the product overflows. For
// example, a charge of 5 times 2^62 gives the int64_t maximum, and a charge of -5 gives the
// minimum.
int64_t MultiplyCharge(int64_t charge, uint64_t times) {
    int64_t result;
    if (times > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        __builtin_mul_overflow(charge, static_cast<int64_t>(times), &result)) {
        return charge < 0 ? std::numeric_limits<int64_t>::min()
                          : std::numeric_limits<int64_t>::max();
    }
    return result;
}

}  // namespace

AccountAdmission AccountAdmission::Check(const SubmissionGateRequest& request) {
    AccountAdmission admission;
    admission.account_ = std::string(request.account);
    admission.recipients_ = request.recipients;
    admission.segments_ = request.segments;
    admission.charges_.assign(request.recipients, kDefaultMessageCharge);
    // Exempt accounts pass every gate and keep the default charges.
    if (admission.Exempt()) {
        return admission;
    }
    // The gates read their settings as one unit of work.
    const SmsIniBatch batch;
    // The entry first, so every gate and the later charge work on the cached files.
    admission.entry_ = UserCacheReference(admission.account_);

    // Widens to 64 bits before multiplying recipients by segments, and then clamps the result.
    const uint32_t messages = MessageCount(uint64_t{request.recipients} * request.segments);
    if (!CheckUserQuota(admission.account_, &admission.errorText_, messages, true)) {
        admission.refusal_ = GateRefusal::kQuota;
        return admission;
    }
    if (request.preAuthorise) {
        const PreAuthorisation answer = request.preAuthorise();
        if (!answer.allowed) {
            admission.refusal_ = GateRefusal::kAccounting;
            admission.errorText_ = answer.errorText;
            admission.accountingStatus_ = answer.refusalStatus;
            return admission;
        }
        admission.routes_ = answer.recipientRoutes;
        // Takes charges only for recipients the answer covers; an empty string keeps the default,
        // and extra charges are ignored.
        const size_t given = std::min(answer.recipientCharges.size(), admission.charges_.size());
        for (size_t i = 0; i < given; ++i) {
            if (!answer.recipientCharges[i].empty()) {
                admission.charges_[i] = ParseCredits(answer.recipientCharges[i]);
            }
        }
    }
    // A check without debiting, using the total over all recipients and segments; a negative
    // result refuses.
    if (AdjustUserCreditBalance(admission.account_, &admission.errorText_, admission.TotalCharge(),
                                CreditMode::kCheck) < 0) {
        admission.refusal_ = GateRefusal::kCredit;
        return admission;
    }
    // A true result from the queue-limit check is a refusal.
    if (CheckUserOutboundQueueLimit(admission.Entry(), &admission.errorText_)) {
        admission.refusal_ = GateRefusal::kQueueLimit;
        return admission;
    }
    return admission;
}

// An index past the charges gets the default charge.
int64_t AccountAdmission::RecipientCharge(size_t index) const {
    return index < charges_.size() ? charges_[index] : kDefaultMessageCharge;
}

// The sum of the recipients' charges, multiplied by the segment count. For example, charges 2 and
// 3 with 2 segments give 10.
int64_t AccountAdmission::TotalCharge() const {
    int64_t perSegment = 0;
    for (const int64_t charge : charges_) {
        perSegment = AddCharges(perSegment, charge);
    }
    return MultiplyCharge(perSegment, segments_);
}

// Charges each recipient its charge times the files queued for it, and returns without touching
// credit or quota when no file was queued or the submission was refused or exempt.
void AccountAdmission::RecordQueued(std::span<const unsigned> filesPerRecipient) {
    if (!Admitted() || Exempt()) {
        return;
    }
    uint64_t files = 0;
    int64_t charge = 0;
    for (size_t i = 0; i < filesPerRecipient.size(); ++i) {
        files += filesPerRecipient[i];
        charge = AddCharges(charge, MultiplyCharge(RecipientCharge(i), filesPerRecipient[i]));
    }
    if (files == 0) {
        return;
    }
    const SmsIniBatch batch;
    AdjustUserCreditBalance(account_, nullptr, charge, CreditMode::kDebit);
    RecordUserQuota(account_, MessageCount(files));
}

// Treats every recipient as having queued all of its segments: `recipients_` entries, each equal
// to `segments_`.
void AccountAdmission::RecordAllQueued() {
    const std::vector<unsigned> files(recipients_, segments_);
    RecordQueued(files);
}

}  // namespace msgrelay::accounts
