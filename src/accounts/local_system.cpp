/*
 * Builds the warning given while localsystem's password is still the built-in one.
 */
#include "accounts/local_system.h"

#include <strings.h>

namespace msgrelay::accounts {

std::string LocalSystemPasswordWarning(const std::optional<std::string>& configured) {
    // Logins compare passwords without regard to case, so "zqxw" is the built-in one too.
    const bool builtIn =
        !configured || (configured->size() == kBuiltInLocalSystemPassword.size() &&
                        strncasecmp(configured->c_str(), kBuiltInLocalSystemPassword.data(),
                                    configured->size()) == 0);
    // A present but empty value differs in size from the built-in password, so it gets "" here.
    if (!builtIn) {
        return {};
    }
    return "LocalSystemPassword is the built-in one: any local program can log in to the web "
           "server as localsystem, which skips quotas, credits, the queue limit and the "
           "accounting service and may inject receipts; set LocalSystemPassword in [SMSGW] to a "
           "secret of your own (and give it to the local programs that use it)";
}

}  // namespace msgrelay::accounts
