/*
 * Wires the accounting service's pre-authorisation into a submission as a callable that the
 * account gates can run later, built from a query captured by value. Each call sends one request
 * and turns the reply into a gate answer plus, when asked, the changes the reply made.
 */
#include "servers/submission/accounting_seam.h"

#include "accounts/accounting_preauth.h"
#include "core/settings.h"

namespace msgrelay::submission {

PreAuthoriser AccountingPreAuthoriser(PreAuthorisationQuery query) {
    // Without SMSAccountingURL there is no service to ask: the gates skip pre-authorisation and
    // charge one credit per recipient and segment.
    if (Settings()->smsAccountingUrl.empty()) {
        return {};
    }
    // The query is moved into the callable, so the callable can run after the caller's query is
    // gone; messageCount is the only value supplied at call time.
    return [query = std::move(query)](unsigned messageCount, AccountingChanges* changes) {
        accounts::PreAuthRequest request;
        request.account = query.account;
        request.recipients = query.recipients;
        request.messageCount = messageCount;
        request.submitIp = query.submitterAddress;
        request.requestedRoute = query.requestedRoute;
        request.sender = query.sender;
        request.content = {query.binary, query.pid, query.dcs, query.udh, query.data};
        request.receiptRequested = query.receiptRequested;
        request.accountInfo = query.acctInfo;
        request.smppOptions = query.smppOptions;
        request.serviceType = query.serviceType;
        request.validity = query.validity;
        request.wantRoute = true;

        accounts::PreAuthResult result;
        accounts::PreAuthorisation answer;
        answer.refusalStatus = accounts::SMSAccountingPreAuth(request, &result);
        // A zero status from SMSAccountingPreAuth means allowed; any other value is the refusal
        // status.
        answer.allowed = answer.refusalStatus == 0;
        answer.errorText = result.rejectText;
        for (size_t i = 0; i < query.recipients.size(); ++i) {
            answer.recipientCharges.emplace_back(result.RouteChargeFor(i));
            // A shared reply gives every recipient the first answer's route, and a missing answer
            // gives an empty route.
            const size_t which = result.perRecipient ? i : 0;
            answer.recipientRoutes.push_back(
                which < result.answers.size() ? result.answers[which].route : std::string());
        }
        // Changes are computed only for callers that pass somewhere to put them.
        if (changes != nullptr) {
            *changes = ChangesFromPreAuth(result, query.recipients.size(), query.smppOptions);
        }
        return answer;
    };
}

}  // namespace msgrelay::submission
