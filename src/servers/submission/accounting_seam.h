// Where the accounting service's pre-authorisation joins a submission.
//
// The account gates (accounts/account_gates.h) take the pre-authorisation as a callable that
// runs after the quota gate passed. Every submission path asks this one function for it, so the
// accounting service (SMSAccountingURL) is connected in one place. Without a service the
// function returns an empty callable: the gate is skipped and every recipient costs the default
// charge. With one, its refusal (text and SMPP command status) refuses the submission, and its
// per-recipient charges and routes apply; with SMSAccountingAllowChanges, the changes its
// reply makes to the message are handed back for the queueing to apply. The callable takes the
// submission's message count (recipients x segments), which only the queueing knows once it has
// split the content.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "accounts/account_gates.h"
#include "servers/submission/accounting_changes.h"

namespace msgrelay::submission {

// What the accounting service is asked about one submission.
struct PreAuthorisationQuery {
    std::string account;
    std::vector<std::string> recipients;
    std::string submitterAddress;
    std::string requestedRoute;
    std::string sender;
    bool binary = false;
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::string udh;
    std::string data;  // the text, or the hex payload when binary
    bool receiptRequested = false;
    std::string acctInfo;
    std::string smppOptions;
    std::string serviceType;
    std::string validity;
};

// Asks about the submission, given its message count; fills `*changes` with what the reply
// changes in the message (nothing without SMSAccountingAllowChanges).
using PreAuthoriser =
    std::function<accounts::PreAuthorisation(unsigned messageCount, AccountingChanges* changes)>;

// The gate-2 callable for `query`; empty while SMSAccountingURL is not set.
PreAuthoriser AccountingPreAuthoriser(PreAuthorisationQuery query);

}  // namespace msgrelay::submission
