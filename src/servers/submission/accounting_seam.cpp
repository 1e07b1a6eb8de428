#include "servers/submission/accounting_seam.h"

namespace msgrelay::submission {

std::function<accounts::PreAuthorisation()> AccountingPreAuthoriser(PreAuthorisationQuery query) {
    // The accounting service (SMSAccountingURL) is not part of this build yet: no callable, so
    // the gates skip pre-authorisation and charge one credit per recipient and segment.
    (void)query;
    return {};
}

}  // namespace msgrelay::submission
